// One unit of work for every charge of the drawings of layers and objects files loaded without a
// view (RVLayersWork.h, RVObjectsWork.h): layers and objects each dominated by one kind of work,
// merged or drawn into a 2000 x 2000 picture (DRAWN_CHARGE_SIDE sets another side) as a file loaded
// without a view is, each reporting its processor time a unit charged ("per_unit") and that time
// over a plain fill's ("vs_fill": a pixel filled with a plain colour by the raster engine, the unit
// of every drawing's budget), and the units charged a pixel of the picture ("per_pixel"). The
// constants of the charges (RVDrawBudget.h, RVObjectsWork.h) name the row that sets them; every
// kind should stay within a factor of 2 of the plain fill. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchApp.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVRenderOperation.h"
#include "rastova/view/core/RastovaView.h"
#include "rastova/view/streams/RVLayersWork.h"
#include "rastova/view/vector/RVObjectsWork.h"
#include "rastova/view/vector/RastovaVect.h"

namespace {

using namespace rv;
using viewbench::App;

// The side of the picture: 2000, or DRAWN_CHARGE_SIDE (a charge must hold at large pictures too,
// whose steps no longer fit the processor's caches and take fresh memory from the system).
const int kSide = [] {
  const char* side = std::getenv("DRAWN_CHARGE_SIDE");
  return side && std::atoi(side) >= 500 ? std::atoi(side) : 2000;
}();

// Seconds a pixel of a plain fill of the whole picture, the best of a few.
double PlainFillSecondsPerPixel() {
  static const double seconds = [] {
    QImage image(kSide, kSide, QImage::Format_RGB32);
    double best = 1e9;
    for (int i = 0; i < 10; ++i) {
      const double start = ProcessSeconds();
      QPainter painter(&image);
      for (int k = 0; k < 10; ++k) painter.fillRect(image.rect(), QColor(k * 20, 40, 90));
      painter.end();
      best = std::min(best, (ProcessSeconds() - start) / (10.0 * kSide * kSide));
    }
    return best;
  }();
  return seconds;
}

// A picture of w x h with soft colours, and an alpha channel when asked.
std::unique_ptr<TRVBitmap> Picture(int32_t w, int32_t h, bool alpha) {
  auto b = std::make_unique<TRVBitmap>(w, h, rv24RGB);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = b->GetScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      p[3 * x] = uint8_t(x * 7 + y);
      p[3 * x + 1] = uint8_t(y * 5);
      p[3 * x + 2] = uint8_t(x ^ y);
    }
  }
  if (alpha)
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* a = b->AlphaBitmap()->GetScanLine(y);
      for (int32_t x = 0; x < w; ++x) a[x] = uint8_t(128 + (x + y) % 128);
    }
  return b;
}

// A view over a white kSide x kSide picture, with `layers` layers each set by `set` (its index).
struct TLayeredView {
  bool started = (App(), true);
  QWidget parent;
  TRastovaView* view;
  TLayeredView(int layers, int32_t w, int32_t h, bool alpha, const std::function<void(TRVLayer&, int)>& set) {
    view = new TRastovaView(&parent);
    view->GetRVBitmap()->Allocate(kSide, kSide, rv24RGB);
    view->GetRVBitmap()->Fill(0xFFFFFF);
    for (int i = 0; i < layers; ++i) {
      view->LayersAdd();
      view->GetRVBitmap()->Assign(Picture(w, h, alpha).get());
      set(*view->GetCurrentLayer(), i);
    }
    view->SetCurrentLayer(0);
  }
};

// The processor time of merging the view's layers into a fresh picture, the best of a few, and the
// units charged for it.
struct TMergeCost {
  double Seconds;
  int64_t Units, Pixels;
};
TMergeCost MergeCost(TRastovaView& view, int rounds) {
  int64_t width = 0, height = 0;
  view.SyncCurrentLayer();
  view.LayersDrawSize(width, height);
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    TRVBitmap dest(1, 1, rv24RGB);
    const double start = ProcessSeconds();
    view.LayersDrawTo(&dest);
    best = std::min(best, ProcessSeconds() - start);
  }
  return {best, LayersMergeWork(view, width, height), width * height};
}

// The layers' share of a merge: its time and units beyond those of the picture alone.
void LayersChargeOf(benchmark::State& state, int layers, int32_t w, int32_t h, bool alpha,
                    std::function<void(TRVLayer&, int)> set) {
  TLayeredView base(0, 1, 1, false, [](TRVLayer&, int) {});
  TLayeredView v(layers, w, h, alpha, set);
  const TMergeCost alone = MergeCost(*base.view, 5);
  TMergeCost with{};
  for (auto _ : state) with = MergeCost(*v.view, 1);
  with = MergeCost(*v.view, 3);
  const double perUnit =
      (with.Seconds - alone.Seconds) / double(std::max<int64_t>(with.Units - alone.Units, 1));
  state.counters["per_unit"] = perUnit;
  state.counters["vs_fill"] = perUnit / PlainFillSecondsPerPixel();
  state.counters["per_pixel"] = double(with.Units - alone.Units) / double(with.Pixels);
  state.counters["merge_vs_fill"] = alone.Seconds / double(alone.Pixels) / PlainFillSecondsPerPixel();
}

// The processor time of drawing the layer's objects into a white picture, the best of a few.
double DrawCost(TRastovaVect& v, int rounds) {
  TRVBitmap target(kSide, kSide, rv24RGB);
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    target.Fill(0xFFFFFF);
    const double start = ProcessSeconds();
    v.DrawObjectsToRVBitmap(&target, true, kObjAll);
    best = std::min(best, ProcessSeconds() - start);
  }
  return best;
}

// The objects' share of a drawing into a kSide x kSide picture: its time beyond that of a layer
// without objects.
void ObjectsChargeOf(benchmark::State& state, bool antialias, std::function<void(TRastovaVect&)> add) {
  App();
  QWidget parent;
  auto* empty = viewbench::NewVectLayer(parent, kSide, kSide);
  auto* v = viewbench::NewVectLayer(parent, kSide, kSide);
  v->WriteObjAntialias(antialias);
  add(*v);
  const int64_t units = ObjectsDrawWork(*v, kSide, kSide, true);
  const double alone = DrawCost(*empty, 3);
  double with = 0;
  for (auto _ : state) with = DrawCost(*v, 1);
  with = std::min(with, DrawCost(*v, 2));
  const double perUnit = units > 0 ? (with - alone) / double(units) : 0;
  state.counters["per_unit"] = perUnit;
  state.counters["vs_fill"] = perUnit / PlainFillSecondsPerPixel();
  state.counters["per_pixel"] = double(units) / (double(kSide) * kSide);
  state.counters["empty_vs_fill"] = alone / (double(kSide) * kSide) / PlainFillSecondsPerPixel();
}

TRVVObjRecord Object(TRastovaVect& v, TRVVObjectKind kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TRVVObjRecord o = v.NewObjectTemplate;
  o.Kind = kind;
  o.X1 = x1, o.Y1 = y1, o.X2 = x2, o.Y2 = y2;
  o.Style = rvvsVisible;
  o.PenColor = 0x202020;
  o.BrushColor = 0x3060C0;
  o.BrushStyle = platform::bsSolid;
  return o;
}

// Boxes over most of the picture, each with a shadow of `radius` when it is not negative.
std::function<void(TRastovaVect&)> Boxes(int count, double radius) {
  return [count, radius](TRastovaVect& v) {
    for (int i = 0; i < count; ++i) {
      TRVVObjRecord o = Object(v, rvkBOX, 100 + i, 100, kSide - 200 + i, kSide - 200);
      o.BrushColor = platform::TColor(0x102030 * (i + 1) & 0xFFFFFF);
      if (radius >= 0) {
        o.SoftShadow.Enabled = true;
        o.SoftShadow.Radius = radius;
        o.SoftShadow.OffsetX = o.SoftShadow.OffsetY = 8;
      }
      v.AddNewObject(o);
    }
  };
}

void UseFilter(TRVLayer& l, TResampleFilter filter) {
  l.DisplayWidth = kSide;
  l.DisplayHeight = kSide;
  l.UseResampleFilter = true;
  l.ResampleFilter = filter;
}

const bool registered = [] {
  auto add = [](const std::string& kind, auto&& run) {
    benchmark::RegisterBenchmark(("BM_DrawnChargeOf/" + kind).c_str(), run)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  };
  add("layer-copied", [](benchmark::State& s) {
    LayersChargeOf(s, 10, 1000, 1000, false, [](TRVLayer& l, int i) { l.PosX = l.PosY = 50 * i; });
  });
  add("layer-blended", [](benchmark::State& s) {
    LayersChargeOf(s, 10, 1000, 1000, true, [](TRVLayer& l, int i) { l.PosX = l.PosY = 50 * i; });
  });
  add("layer-stretched", [](benchmark::State& s) {
    LayersChargeOf(s, 10, 100, 100, true, [](TRVLayer& l, int) { l.DisplayWidth = l.DisplayHeight = kSide; });
  });
  for (const auto& [name, filter] :
       std::vector<std::pair<std::string, TResampleFilter>>{{"triangle", rfTriangle},
                                                            {"lanczos3", rfLanczos3},
                                                            {"mitchell", rfMitchell},
                                                            {"bilinear", rfBilinear},
                                                            {"bicubic", rfBicubic},
                                                            {"fastlinear", rfFastLinear}}) {
    const TResampleFilter f = filter;
    add("layer-" + name, [f](benchmark::State& s) {
      LayersChargeOf(s, 4, 4, 4, true, [f](TRVLayer& l, int) { UseFilter(l, f); });
    });
    add("layer-" + name + "-down", [f](benchmark::State& s) {
      LayersChargeOf(s, 2, 6000, 600, true, [f](TRVLayer& l, int) {
        UseFilter(l, f);
        l.DisplayHeight = kSide / 10;
      });
    });
  }
  // Layers drawn with an operation over the picture: worked out one colour at a time (most), or
  // through a colour's hue, saturation and lightness (the last four), or with a division a channel
  // (screen, soft light).
  for (const auto& [name, op] :
       std::vector<std::pair<std::string, TRVRenderOperation>>{{"mul", rvlMul},
                                                               {"screen", rvlScreen},
                                                               {"soft-light", rvlSoftLight},
                                                               {"hue", rvlHue},
                                                               {"luminosity", rvlLuminosity}}) {
    const TRVRenderOperation o = op;
    add("layer-operation-" + name, [o](benchmark::State& s) {
      LayersChargeOf(s, 4, 100, 100, false, [o](TRVLayer& l, int) {
        l.DisplayWidth = l.DisplayHeight = kSide;
        l.Operation = o;
      });
    });
  }
  add("layer-magnified", [](benchmark::State& s) {
    LayersChargeOf(s, 10, 1000, 1000, false, [](TRVLayer& l, int i) {
      l.PosX = l.PosY = 50 * i;
      l.MagnifierEnabled = true;
    });
  });
  add("layer-masked", [](benchmark::State& s) {
    LayersChargeOf(s, 10, 1000, 1000, false, [](TRVLayer& l, int i) {
      l.PosX = l.PosY = 50 * i;
      l.IsMask = i % 2 == 1;
    });
  });
  add("objects-aliased", [](benchmark::State& s) { ObjectsChargeOf(s, false, Boxes(20, -1)); });
  add("objects-smooth", [](benchmark::State& s) { ObjectsChargeOf(s, true, Boxes(20, -1)); });
  add("objects-wide-pen", [](benchmark::State& s) {
    ObjectsChargeOf(s, true, [](TRastovaVect& v) {
      for (int i = 0; i < 20; ++i) {
        TRVVObjRecord o = Object(v, rvkLINE, 0, 40 * i, kSide, kSide - 40 * i);
        o.PenWidth = 150;
        v.AddNewObject(o);
      }
    });
  });
  for (const int points : {100, 200, 400})
    for (const bool antialias : {true, false}) {
      add("objects-zigzag-" + std::to_string(points) + (antialias ? "" : "-aliased"),
          [points, antialias](benchmark::State& s) {
            ObjectsChargeOf(s, antialias, [points](TRastovaVect& v) {
              TRVVObjRecord o = Object(v, rvkPOLYLINE, 0, 0, kSide - 1, kSide - 1);
              for (int i = 0; i < points; ++i)
                o.PolyPoints.push_back({(i * kSide / points) % kSide, i % 2 ? 0 : kSide - 1});
              o.PolyPointsCount = o.PolyPointsAlloc = int32_t(o.PolyPoints.size());
              o.PolyBaseX1 = o.PolyBaseY1 = 0;
              o.PolyBaseX2 = o.PolyBaseY2 = kSide - 1;
              o.PolylineClosed = true;
              v.AddNewObject(o);
            });
          });
    }
  for (const int chars : {1, 60})
    add(chars == 1 ? "objects-text" : "objects-text-long", [chars](benchmark::State& s) {
      ObjectsChargeOf(s, true, [chars](TRastovaVect& v) {
        for (int i = 0; i < 20; ++i) {
          TRVVObjRecord o = Object(v, rvkTEXT, 0, 90 * i, kSide - 1, 90 * i + 80);
          o.Text = std::string(size_t(chars), char('a' + i % 26));
          v.AddNewObject(o);
        }
      });
    });
  add("objects-text-small", [](benchmark::State& s) {
    ObjectsChargeOf(s, true, [](TRastovaVect& v) {
      for (int i = 0; i < 200; ++i) {
        TRVVObjRecord o =
            Object(v, rvkTEXT, 10 * (i % 20), 90 * (i / 20), 10 * (i % 20) + 100, 90 * (i / 20) + 20);
        o.Text = "ab";
        v.AddNewObject(o);
      }
    });
  });
  for (const int variant : {0, 1, 2})
    add("objects-text-wide-" + std::to_string(variant), [variant](benchmark::State& s) {
      ObjectsChargeOf(s, true, [variant](TRastovaVect& v) {
        for (int i = 0; i < 20; ++i) {
          TRVVObjRecord o = Object(v, rvkTEXT, 0, 90 * i, kSide - 1, 90 * i + 80);
          o.Text = "ab";
          if (variant == 1) o.BrushStyle = platform::bsClear;
          if (variant == 2) o.Kind = rvkBOX;
          v.AddNewObject(o);
        }
      });
    });
  for (const auto& [name, filter] : std::vector<std::pair<std::string, TResampleFilter>>{
           {"objects-bitmap", rfNone}, {"objects-bitmap-lanczos3", rfLanczos3}}) {
    const TResampleFilter f = filter;
    add(name, [f](benchmark::State& s) {
      ObjectsChargeOf(s, true, [f](TRastovaVect& v) {
        v.WriteBitmapResampleFilter(f);
        const auto picture = Picture(40, 30, false);
        for (int i = 0; i < 4; ++i) {
          const int32_t h = v.AddNewObject(Object(v, rvkBITMAP, 0, 0, kSide - 1, kSide - 1));
          v.SetObjBitmap(h, picture.get());
        }
      });
    });
  }
  add("objects-shadow-r0", [](benchmark::State& s) { ObjectsChargeOf(s, true, Boxes(5, 0)); });
  add("objects-shadow-r5", [](benchmark::State& s) { ObjectsChargeOf(s, true, Boxes(5, 5)); });
  add("objects-shadow-r20", [](benchmark::State& s) { ObjectsChargeOf(s, true, Boxes(5, 20)); });
  return true;
}();

}  // namespace
