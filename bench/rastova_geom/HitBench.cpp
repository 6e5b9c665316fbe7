// Hit distances of ellipses: the bounded search of DistanceToEllipse against the plain measure
// of every segment of every pen offset, on circles of 1,000 and 20,000 pixels and a flat
// ellipse, under 1-, 21- and 129-pixel pens. Each iteration is one call at the next of a round
// of points: the centre, on the outline and at the edges of the pen's band on a diagonal and on
// an axis, inside, and a few hundred pixels out. The ratio of the two times is the gain; the
// plain measure of the largest cases takes up to half a second a call (a round, 14 calls, runs
// once).
//   bench_rastova_hit --benchmark_filter=Hit
// A point 45,001 pixels or more from the outline (BM_EllipseHitFar) costs more where it lies
// on an axis or at a slope of small whole numbers: there the chords nearly square to it are
// measured one by one. Huge figures (BM_HugeEllipseHit, BM_HugeFilledHit, BM_HugePolylineHit)
// are timed a call at a time against an ordinary figure's call, their first case.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "rastova/core/draw/RVHitDistance.h"
#include "rastova/core/tests/EllipseHitReference.h"
#include "rastova/core/tests/HugeFilledEllipses.h"

namespace {

// The hit distances' work a call since SINCE, shown beside the times.
void CountWork(benchmark::State& state, int64_t since) {
  state.counters["work"] =
      benchmark::Counter(double(rv::HitDistanceWork() - since), benchmark::Counter::kAvgIterations);
}

struct Figure {
  int32_t right, bottom;  // from (0, 0)
};
constexpr Figure kFigures[] = {{1000, 1000}, {20000, 20000}, {20000, 400}};

std::vector<std::pair<int32_t, int32_t>> Points(const Figure& f, int32_t pen) {
  const double rx = f.right / 2.0, ry = f.bottom / 2.0, h = pen / 2;
  const double c = std::cos(std::numbers::pi / 4), s = std::sin(std::numbers::pi / 4);
  std::vector<std::pair<int32_t, int32_t>> points = {{int32_t(rx), int32_t(ry)}};
  for (double grow : {0.0, h, -h, h + 1, -h - 1, h + 300}) {
    points.push_back({int32_t(std::lround(rx + c * (rx + grow))), int32_t(std::lround(ry - s * (ry + grow)))});
    points.push_back({int32_t(std::lround(2 * rx + grow)), int32_t(ry)});
  }
  points.push_back({int32_t(rx / 2), int32_t(ry / 3)});
  return points;
}

template <bool kPlain>
void BM_EllipseHit(benchmark::State& state) {
  const Figure& f = kFigures[state.range(0)];
  const int32_t pen = int32_t(state.range(1));
  const bool filled = state.range(2) != 0;
  const auto points = Points(f, pen);
  size_t i = 0;
  const int64_t work = rv::HitDistanceWork();
  for (auto _ : state) {
    const auto [x, y] = points[i++ % points.size()];
    benchmark::DoNotOptimize(
        kPlain ? rv::reference::EllipseHitByEverySegment(x, y, 0, 0, f.right, f.bottom, filled, pen)
               : rv::DistanceToEllipse(x, y, 0, 0, f.right, f.bottom, filled, pen));
  }
  if (!kPlain) CountWork(state, work);
}

void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"figure", "pen", "filled"});
  for (int64_t figure : {0, 1, 2})
    for (int64_t pen : {1, 21, 129})
      for (int64_t filled : {0, 1}) b->Args({figure, pen, filled});
  b->Unit(benchmark::kMicrosecond);
}

void BM_EllipseHitNew(benchmark::State& state) { BM_EllipseHit<false>(state); }
void BM_EllipseHitPlain(benchmark::State& state) { BM_EllipseHit<true>(state); }
BENCHMARK(BM_EllipseHitNew)->Apply(Cases);
// One round of the 14 points.
BENCHMARK(BM_EllipseHitPlain)->Apply(Cases)->Iterations(14);

// Points 45,001 and more pixels out, beyond DistanceToSegment's reach for far ends, on the
// 1,000-pixel circle: in directions of no short whole vector (set 0), where the chords are shown
// to pass the point a range at a time, and on an axis or at a slope of 3 to 4 (set 1), where the
// chords within two pixels of square to the point are measured one by one; and on the
// 20,000-pixel circle at slopes of 3 to 4 and 1 to 3 (set 2), the costliest points known, where
// a 129-pixel pen measures thousands of chords.
template <bool kPlain>
void BM_EllipseHitFarOf(benchmark::State& state) {
  const int32_t pen = int32_t(state.range(0));
  static const std::vector<std::pair<int32_t, int32_t>> sets[] = {
      {{-161835, 70204}, {150000, -140000}, {40000, 93000}},
      {{100500, 500}, {500, 50000}, {80500, -59500}},
      {{90000, -50000}, {70000, 90000}, {160000, 60000}}};
  const auto& points = sets[state.range(1)];
  const int32_t size = state.range(1) == 2 ? 20000 : 1000;
  size_t i = 0;
  const int64_t work = rv::HitDistanceWork();
  for (auto _ : state) {
    const auto [x, y] = points[i++ % points.size()];
    benchmark::DoNotOptimize(kPlain
                                 ? rv::reference::EllipseHitByEverySegment(x, y, 0, 0, size, size, false, pen)
                                 : rv::DistanceToEllipse(x, y, 0, 0, size, size, false, pen));
  }
  if (!kPlain) CountWork(state, work);
}
void BM_EllipseHitFar(benchmark::State& state) { BM_EllipseHitFarOf<false>(state); }
void BM_EllipseHitFarPlain(benchmark::State& state) { BM_EllipseHitFarOf<true>(state); }
void FarCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"pen", "set"});
  for (int64_t set : {0, 1, 2})
    for (int64_t pen : {1, 21, 129}) b->Args({pen, set});
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_EllipseHitFar)->Apply(FarCases);
// One round of the 3 points.
BENCHMARK(BM_EllipseHitFarPlain)->Apply(FarCases)->Iterations(3);

// Hit distances of polylines: the bounded search of DistanceToPolyline against the plain measure
// of every pen offset of every segment, on a 100-pixel segment, a closed square of 20,000-pixel
// sides, a 20,000-pixel slanted segment and a walk of 1,000 points, under 1-, 21- and 129-pixel
// pens. Each iteration is one call at the next of a round of points: on a vertex, across the
// first segment at the edges of the pen's band and just beyond, beyond the last end and 100,000
// pixels out. The plain measure runs one round.
// 1,000 points from (x, y) by steps of up to STEP pixels on each axis, the same for a seed.
std::vector<rv::TRVPoint> Walk(uint32_t seed, int32_t x, int32_t y, int32_t step) {
  std::vector<rv::TRVPoint> walk;
  for (int i = 0; i < 1000; ++i) {
    walk.push_back({x, y});
    seed = seed * 1103515245u + 12345u;
    x += int32_t((seed >> 8) % uint32_t(2 * step + 1)) - step;
    seed = seed * 1103515245u + 12345u;
    y += int32_t((seed >> 8) % uint32_t(2 * step + 1)) - step;
  }
  return walk;
}

std::vector<rv::TRVPoint> PolylineOf(int64_t kind) {
  switch (kind) {
    case 0:
      return {{0, 0}, {100, 0}};
    case 1:
      return {{0, 0}, {20000, 0}, {20000, 20000}, {0, 20000}};
    case 2:
      return {{0, 0}, {20000, 7}};
    default:
      return Walk(7, 0, 0, 20);
  }
}

std::vector<std::pair<int32_t, int32_t>> PolylinePoints(const std::vector<rv::TRVPoint>& line, int32_t pen) {
  const int32_t h = pen / 2, mx = (line[0].x + line[1].x) / 2, my = (line[0].y + line[1].y) / 2;
  std::vector<std::pair<int32_t, int32_t>> points = {{line[0].x, line[0].y}};
  for (int32_t d : {0, 1, h, h + 1, -h - 1}) points.push_back({mx + d / 3, my + d});
  points.push_back({line.back().x + h + 3, line.back().y - 2});
  points.push_back({mx + 100000, my + 3});
  return points;
}

template <bool kPlain>
void BM_PolylineHit(benchmark::State& state) {
  const auto line = PolylineOf(state.range(0));
  const int32_t pen = int32_t(state.range(1));
  const bool closed = line.size() == 4;
  const auto points = PolylinePoints(line, pen);
  const int32_t count = int32_t(line.size());
  size_t i = 0;
  const int64_t work = rv::HitDistanceWork();
  for (auto _ : state) {
    const auto [x, y] = points[i++ % points.size()];
    benchmark::DoNotOptimize(
        kPlain
            ? rv::reference::PolylineHitByEveryOffset(x, y, line.data(), count, closed, pen, 1, 1, 0, 0, 0, 0)
            : rv::DistanceToPolyline(x, y, line.data(), count, closed, pen, 1, 1, 0, 0, 0, 0));
  }
  CountWork(state, work);
}

void PolylineCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"line", "pen"});
  for (int64_t line : {0, 1, 2, 3})
    for (int64_t pen : {1, 21, 129}) b->Args({line, pen});
  b->Unit(benchmark::kMicrosecond);
}

void BM_PolylineHitNew(benchmark::State& state) { BM_PolylineHit<false>(state); }
void BM_PolylineHitPlain(benchmark::State& state) { BM_PolylineHit<true>(state); }
BENCHMARK(BM_PolylineHitNew)->Apply(PolylineCases);
// One round of the 8 points.
BENCHMARK(BM_PolylineHitPlain)->Apply(PolylineCases)->Iterations(8);

// A pen as wide as a stored file can make it, which the plain measure cannot finish.
void BM_PolylineHitHugePen(benchmark::State& state) {
  const auto line = PolylineOf(state.range(0));
  const auto points = PolylinePoints(line, 129);
  size_t i = 0;
  for (auto _ : state) {
    const auto [x, y] = points[i++ % points.size()];
    benchmark::DoNotOptimize(
        rv::DistanceToPolyline(x, y, line.data(), int32_t(line.size()), false, 2147483647, 1, 1, 0, 0, 0, 0));
  }
}
BENCHMARK(BM_PolylineHitHugePen)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// Outlines of up to 2^30 pixels, one call at a time, each figure at a round of points from its
// centre: the centre, (3, 5), (1000, -77), on the outline at +x, 100 pixels outside at +y and
// 5,000,000 pixels out at +x; filled and not, under 1-, 34- and 129-pixel pens. Figure 0, a
// circle of radius 500, is the ordinary call the others are read against.
struct HugeFigure {
  int32_t rx, ry;
};
constexpr HugeFigure kHugeFigures[] = {{500, 500},         {1 << 20, 1 << 20},    {1 << 25, 1 << 25},
                                       {1 << 29, 1 << 29}, {1 << 30, 1 << 30},   {7238, 880000000}};

void BM_HugeEllipseHit(benchmark::State& state) {
  const HugeFigure& f = kHugeFigures[state.range(0)];
  const int32_t pen = int32_t(state.range(1));
  const bool filled = state.range(2) != 0;
  const std::pair<int32_t, int32_t> points[] = {{0, 0},    {3, 5},          {1000, -77},
                                                {f.rx, 0}, {0, f.ry + 100}, {f.rx + 5000000, 0}};
  size_t i = 0;
  const int64_t work = rv::HitDistanceWork();
  for (auto _ : state) {
    const auto [x, y] = points[i++ % std::size(points)];
    benchmark::DoNotOptimize(rv::DistanceToEllipse(x, y, -f.rx, -f.ry, f.rx, f.ry, filled, pen));
  }
  CountWork(state, work);
}
BENCHMARK(BM_HugeEllipseHit)
    ->ArgNames({"figure", "pen", "filled"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 34, 129}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The centre of unfilled circles of radius 500 to 10^9 under a 129-pixel pen: from a radius of
// 10^6 on every chord lies kFarHit or more from the point, which the bound of the whole outline
// shows at once.
void HugeCircleCentre(benchmark::State& state, int32_t pen) {
  const int32_t r = int32_t(state.range(0));
  const int64_t work = rv::HitDistanceWork();
  for (auto _ : state) benchmark::DoNotOptimize(rv::DistanceToEllipse(0, 0, -r, -r, r, r, false, pen));
  CountWork(state, work);
}
void BM_HugeCircleCentre(benchmark::State& state) { HugeCircleCentre(state, 129); }
BENCHMARK(BM_HugeCircleCentre)
    ->Arg(500)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Arg(100000000)
    ->Arg(200000000)
    ->Arg(250000000)
    ->Arg(280000000)
    ->Arg(290000000)
    ->Arg(300000000)
    ->Arg(320000000)
    ->Arg(400000000)
    ->Arg(1 << 29)
    ->Arg(1000000000)
    ->Unit(benchmark::kMicrosecond);

// The same under no pen, at radii that once took the longest: whether any chord has the point
// beyond a far end decided nothing below kFarHit.
void BM_HugeCircleCentreNoPen(benchmark::State& state) { HugeCircleCentre(state, 0); }
BENCHMARK(BM_HugeCircleCentreNoPen)
    ->Arg(272862911)
    ->Arg(283897742)
    ->Arg(300000000)
    ->Unit(benchmark::kMicrosecond);

// Huge filled ellipses under wide pens (kHugeFilledEllipses, cases 1 to 9), points outside
// smaller ones whose offsets differ in count (cases 10 to 15), near the centres of flat ones
// (16 to 20), by narrow ones under pens wider than they are (21 to 32) and some 50,000 pixels and
// more outside circles, where the first spokes the point lies across are the nearest (33 to 39),
// and just outside the pen's band of ellipses whose offsets differ in count (40, 41), one call at
// a time,
// against an ordinary call (case 0): a circle of radius 500 under a 1-pixel pen at a round of
// points on its outline, near its centre and 100 pixels out.
void BM_HugeFilledHit(benchmark::State& state) {
  const int64_t which = state.range(0);
  const int64_t work = rv::HitDistanceWork();
  if (which == 0) {
    const std::pair<int32_t, int32_t> points[] = {{500, 0}, {3, 5}, {0, 600}};
    size_t i = 0;
    for (auto _ : state) {
      const auto [x, y] = points[i++ % std::size(points)];
      benchmark::DoNotOptimize(rv::DistanceToEllipse(x, y, -500, -500, 500, 500, false, 1));
    }
  } else {
    const auto& c = rv::reference::kHugeFilledEllipses[which - 1];
    for (auto _ : state)
      benchmark::DoNotOptimize(rv::DistanceToEllipse(c.x, c.y, c.left, c.top, c.right, c.bottom, true, c.pen));
  }
  CountWork(state, work);
}
BENCHMARK(BM_HugeFilledHit)
    ->DenseRange(0, int64_t(std::size(rv::reference::kHugeFilledEllipses)))
    ->Unit(benchmark::kMicrosecond);

// An outline call of the tables below.
struct OutlineCall {
  int32_t x, y, left, top, right, bottom, pen;
};
// Times the outline call C, its work shown beside.
void TimeOutlineCall(benchmark::State& state, const OutlineCall& c) {
  const int64_t work = rv::HitDistanceWork();
  for (auto _ : state)
    benchmark::DoNotOptimize(rv::DistanceToEllipse(c.x, c.y, c.left, c.top, c.right, c.bottom, false, c.pen));
  CountWork(state, work);
}

// Points well inside outlines, one call at a time (case 0, the circle of radius 500 at its centre,
// is the ordinary call): nearly round ellipses of some 3 x 10^8 pixels at and near their centres
// (1, 2), whose parts off the shorter axis lie a few pixels farther, and points well inside
// ellipses of 10^4 and 3 x 10^5 pixels under 129- and 400-pixel pens (3, 4), where a part's box
// lies far below its arc; the centres of flat ellipses of 2 x 10^5 and 4.5 x 10^5 pixels under
// 9- and 400-pixel pens (5, 6), where near the axes the chords step by a pixel at most across
// them and the point lies beyond all but a few; and the centres of flat outlines of 10^5 to 10^6
// pixels under pens of 2 to 400 pixels (7 to 14), where a few chords among hundreds near each axis
// could take the point across at some offsets; and points at and within 10^5 pixels of the
// centres of outlines of 10^5 to 1.3 x 10^6 pixels, round and oval, under pens of 0 to 129 pixels
// (15 to 23), whose chords some 100 pixels long answer kFarHit but for a few near the axes; and
// the centres of an oval and a circle of 1.4 x 10^6 and 6 x 10^5 pixels and points 187,000 and
// 300 pixels from those of circles of 4 x 10^5 and 8 x 10^5 under pens of 0 to 400 pixels (24 to
// 27), where the chords about the point's own direction pass it but for a few; at and near the
// centres of circles of 66,000 to 82,000 pixels under pens of 33 to 400 pixels (28 to 30), whose
// chords some 8 pixels long pass the point but for a few, and 21,000 pixels from the centre of
// an oval of 109,386 x 68,492 pixels under a 400-pixel pen, whose offsets differ in count (31);
// points 208,000 and 324,000 pixels inside ellipses of some 2 x 10^9 pixels under 400- and
// 33-pixel pens (32, 33), where the chords of a few lie thousands of pixels inside their arc;
// and points within 20,000 pixels of the centres of circles of 3.8 x 10^8 to 9.8 x 10^8 pixels
// under pens of 2 to 400 pixels and the centre of a nearly round ellipse of 8 x 10^8 (34 to 40),
// where the point lies across every chord, some 30,000 to 100,000 pixels long, and thousands lie
// within a pixel or two of the nearest; and the centre of an oval of 132,576 x 75,215 pixels under
// a 64-pixel pen (41), whose offsets also differ in count; and the centres of outlines of
// 2.7 x 10^8 to 3.1 x 10^8 pixels under pens of 0 to 400 pixels, and points 962 (45), a pixel (46)
// and 52 pixels (47) from them, where the truncation of the chords' ends decides whether the point
// lies across each (42 to 47); and the centre of an oval of 458,975 x 6,153,400 pixels under a
// 400-pixel pen and points 22,000 to 450,000 pixels inside outlines of 2.4 x 10^5 to 6.4 x 10^5
// pixels under 129-pixel pens (48 to 51), where the few chords a scan leaves pass the point at
// every offset.
void BM_HugeOutlineInside(benchmark::State& state) {
  constexpr OutlineCall kCases[] = {
      {0, 0, -500, -500, 500, 500, 129},
      {0, 0, -314019152, -314019159, 314019152, 314019159, 129},
      {-10, 3, -339673166, -339674166, 339673166, 339674166, 129},
      {-351255815, -441588865, -351269133, -441597845, -351247915, -441578389, 129},
      {12144984, -382282866, 11802690, -382527833, 12388122, -382007421, 400},
      {142268903, 389582997, 142066988, 389420379, 142470818, 389745615, 9},
      {435312302, 414448266, 434861827, 414194787, 435762777, 414701745, 400},
      {-342332320, -401104240, -342881064, -401871232, -341783576, -400337248, 400},
      {-72622367, -266714657, -72992740, -267035097, -72251994, -266394217, 2},
      {258443683, 71435942, 258164249, 71288089, 258723117, 71583795, 129},
      {95947640, 194265463, 95700464, 194090064, 96194816, 194440862, 33},
      {-211773773, -39169381, -211951638, -39295034, -211595908, -39043728, 9},
      {55361040, 411498999, 54579804, 411202251, 56142276, 411795747, 129},
      {-6924795, 347601088, -7024685, 347532648, -6824905, 347669528, 0},
      {-257222963, 47254646, -257394478, 47094822, -257051448, 47414470, 400},
      {-33455658, 443287294, -34388471, 442230063, -32522845, 444344525, 3},
      {125473276, -218550965, 125143081, -218769285, 125803471, -218332645, 33},
      {296930163, 224593183, 296047063, 223929808, 297813263, 225256558, 0},
      {-175983961, 105642137, -176340680, 105423263, -175627242, 105861011, 129},
      {-242821748, 98880381, -243337282, 98364861, -242306204, 99395939, 2},
      {250709708, -57480200, 249511761, -58269389, 251907655, -56691011, 129},
      {341202497, 342671484, 341053340, 342557238, 341351654, 342785730, 129},
      {412767871, -55624013, 411859632, -56533461, 413674238, -54718849, 3},
      {-406810687, 376165584, -406901902, 376113810, -406719474, 376217362, 1},
      {0, 0, -1376185, -968005, 1376185, 968005, 1},
      {-296768789, 42358614, -297324152, 42065849, -296438638, 42951367, 0},
      {6707225, -279885431, 6085201, -280507455, 7329249, -279263407, 9},
      {-266539904, 468722576, -267336976, 467925685, -265742608, 469520053, 400},
      {-302485195, 93311353, -302566838, 93229710, -302403552, 93392996, 33},
      {83163089, -358565074, 83081044, -358647122, 83245154, -358483012, 129},
      {328712110, -349983737, 328646160, -350049687, 328778060, -349917787, 400},
      {69161122, 280519682, 69073151, 280452996, 69291923, 280589980, 400},
      {-914973978, 1677513994, -1934677171, -1904157570, 1934677171, 1904157570, 400},
      {309201885, -1759733940, -949846994, -1861517717, 949846994, 1861517717, 33},
      {72350536, -104768618, -887966609, -1065085956, 1032672293, 855552952, 2},
      {217550130, 313057909, -355671031, -260160627, 790767799, 886278215, 3},
      {-363663523, -354924434, -748384200, -739643868, 21055750, 29796070, 9},
      {167380403, -61829803, -733697208, -962880257, 1068428486, 839245427, 64},
      {451470344, -165498540, -249923374, -866895259, 1152885086, 535913191, 400},
      {-429044114, -53729710, -1406351905, -1031039692, 548282987, 923595192, 9},
      {319874582, 308494433, -486255813, -497635958, 1126004977, 1114624824, 0},
      {107802372, 116195117, 107669796, 116119902, 107934948, 116270332, 64},
      {-400131486, -281628713, -672994397, -554491624, -127268575, -8765802, 0},
      {463229811, -340682854, 165974717, -637937948, 760484905, -43427760, 400},
      {-389735793, 268574629, -693691381, -35380952, -85780205, 572530210, 400},
      {-491106575, -264419584, -801127585, -574439928, -181087489, 45600168, 1},
      {-478942990, 332685355, -758808326, 52820019, -199077656, 612550689, 2},
      {439620231, -46900820, 150771687, -335749407, 728468877, 241947783, 33},
      {-225733281, 316933032, -226192256, 310779632, -225274306, 323086432, 400},
      {-325089444, 394800244, -325812030, 394272297, -324831698, 395098727, 129},
      {110964276, 140274270, 110201170, 140063449, 111477890, 141340169, 129},
      {493906721, -187349917, 493688681, -187585454, 494168891, -187105244, 129},
  };
  TimeOutlineCall(state, kCases[state.range(0)]);
}
BENCHMARK(BM_HugeOutlineInside)->DenseRange(0, 51)->Unit(benchmark::kMicrosecond);

// Points outside outlines of 10^3 to 10^6 pixels whose offsets differ in count, one call at a
// time (case 0, a circle of radius 500 under a 129-pixel pen 300 pixels out, is the ordinary
// call): some 10^4 pixels outside nearly round and flatter ellipses under 9- to 400-pixel pens
// (1 to 7), where the parts away from the point's nearest lie farther than their boxes, and
// 45,001 pixels and more outside a small circle and past the ends of long narrow ellipses (8 to
// 10), where every chord answers 1000000 and the chords at the ends turn by many pixels of their
// vector from one to the next.
void BM_EllipseHitOutside(benchmark::State& state) {
  constexpr OutlineCall kCases[] = {
      {864, 0, -500, -500, 500, 500, 129},
      {-231088784, 355070904, -231127749, 355039804, -231103881, 355063658, 129},
      {453803640, -486306958, 453804067, -489267011, 453889601, -486318899, 33},
      {-320350219, -386494096, -320358316, -386568363, -320293718, -386517095, 33},
      {344635656, -62032141, 344496250, -61997199, 344659368, -61867659, 129},
      {-257092603, -323480904, -257172882, -323533979, -257092038, -323492895, 33},
      {-112466097, 491313847, -112441524, 491277484, -112389458, 491319434, 400},
      {154413183, -90785473, 154339066, -90749499, 154392900, -90695659, 9},
      {-364371719, -376733484, -364364902, -376815112, -364362600, -376812810, 129},
      {-3791081, -332291113, -3623359, -332292435, -3287903, -332289859, 129},
      {500328031, 463288064, 499542917, 463285603, 500089617, 463287727, 129},
  };
  TimeOutlineCall(state, kCases[state.range(0)]);
}
BENCHMARK(BM_EllipseHitOutside)->DenseRange(0, 10)->Unit(benchmark::kMicrosecond);

// Ellipses of every size, pen and point: 1,000 seeded figures of radii 10^3 to 10^9 (round,
// nearly round, flat and of any two radii), pens of 0 to 400 pixels and points at the centre,
// within 10^5 pixels of it, within a pixel or two of the outline, anywhere inside and up to twice
// the radius outside (the argument), filled or not; each iteration one call at the next figure.
// The mean is what it gives: the slowest calls of a round do not show in it.
void BM_EllipseHitAnywhere(benchmark::State& state) {
  struct Call {
    int32_t x, y, left, top, right, bottom, pen;
  };
  const int where = int(state.range(0));
  const bool filled = state.range(1) != 0;
  std::vector<Call> calls;
  std::mt19937_64 random(20261212 + 7 * where + filled);
  const auto uniform = [&](double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(random);
  };
  const auto clamp = [](double v) { return int32_t(std::clamp(v, -2147483000.0, 2147483000.0)); };
  constexpr int32_t kPens[] = {0, 1, 2, 3, 9, 33, 64, 129, 129, 400};
  for (int i = 0; i < 1000; ++i) {
    const int64_t rx = int64_t(std::exp(uniform(std::log(1e3), std::log(1.07e9))));
    int64_t ry = rx;
    switch (random() % 4) {
      case 1:
        ry = rx + int64_t(random() % 16) - 8;
        break;
      case 2:
        ry = int64_t(double(rx) * uniform(0.5, 1));
        break;
      case 3:
        ry = int64_t(std::exp(uniform(std::log(1e2), std::log(1.07e9))));
        break;
      default:
        break;
    }
    ry = std::clamp<int64_t>(ry, 1, 1070000000);
    const int32_t pen = kPens[random() % std::size(kPens)];
    const double turn = uniform(0, 2 * std::numbers::pi), c = std::cos(turn), s = std::sin(turn);
    double px = 0, py = 0;
    if (where == 1) {
      const double d = std::exp(uniform(0, std::log(1e5)));
      px = d * c, py = d * s;
    } else if (where >= 2) {
      const double f = where == 2 ? uniform(0.999, 1.001) : where == 3 ? uniform(0, 1) : uniform(1, 3);
      px = double(rx) * f * c, py = double(ry) * f * s;
    }
    const double cx = uniform(-5e8, 5e8), cy = uniform(-5e8, 5e8);
    calls.push_back({clamp(cx + px), clamp(cy + py), clamp(cx - double(rx)), clamp(cy - double(ry)),
                     clamp(cx + double(rx)), clamp(cy + double(ry)), pen});
  }
  size_t i = 0;
  const int64_t work = rv::HitDistanceWork();
  for (auto _ : state) {
    const Call& c = calls[i++ % calls.size()];
    benchmark::DoNotOptimize(
        rv::DistanceToEllipse(c.x, c.y, c.left, c.top, c.right, c.bottom, filled, c.pen));
  }
  CountWork(state, work);
}
BENCHMARK(BM_EllipseHitAnywhere)
    ->ArgNames({"where", "filled"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Polylines far out, one call at a time: a 100-pixel segment at the origin under a 1-pixel pen
// (case 0, the ordinary call), a 10,000-pixel segment at y = 2 x 10^7 under a 130,000-pixel pen
// with the point on its line 55,000 pixels beyond its end (1), a slanted segment across the
// range under a 129-pixel pen with points across it, at its band's edges and beyond (2), and a
// walk of 1,000 segments of up to 20,000 pixels 10^9 out under a 129-pixel pen (3).
void BM_HugePolylineHit(benchmark::State& state) {
  std::vector<rv::TRVPoint> line;
  int32_t pen = 1;
  std::vector<std::pair<int32_t, int32_t>> points;
  switch (state.range(0)) {
    case 0:
      line = {{0, 0}, {100, 0}};
      points = {{50, 7}, {0, 0}, {120, 3}};
      break;
    case 1:
      line = {{0, 20000000}, {10000, 20000000}};
      pen = 130000;
      points = {{65000, 20000000}, {65000, 20000003}, {5000, 19999990}};
      break;
    case 2:
      line = {{-2000000000, -1500000000}, {2000000000, 1700000001}};
      pen = 129;
      points = {{3, 100000}, {0, 0}, {0, -70}, {200, 100}, {2000000100, 1700000001}};
      break;
    default: {
      line = Walk(11, 1000000000, -1000000000, 20000);
      pen = 129;
      points = {{line[500].x, line[500].y + 30}, {line[0].x - 100, line[0].y}, {line[999].x + 64, line[999].y + 64}};
    }
  }
  size_t i = 0;
  const int64_t work = rv::HitDistanceWork();
  for (auto _ : state) {
    const auto [x, y] = points[i++ % points.size()];
    benchmark::DoNotOptimize(
        rv::DistanceToPolyline(x, y, line.data(), int32_t(line.size()), false, pen, 1, 1, 0, 0, 0, 0));
  }
  CountWork(state, work);
}
BENCHMARK(BM_HugePolylineHit)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
