// Angles, point tests and hit distances of the drawing helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "rastova/core/draw/RVGeometry.h"
#include "rastova/core/draw/RVHitDistance.h"
#include "rastova/core/draw/RVViewParams.h"
#include "rastova/core/tests/EllipseHitReference.h"
#include "rastova/core/tests/HugeFilledEllipses.h"

using namespace rv;

namespace {

constexpr double kPiG = std::numbers::pi;
constexpr int32_t kMinI = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxI = std::numeric_limits<int32_t>::max();

}  // namespace

TEST(DrawGeometry, AnglesOfTheEdgeCases) {
  struct Case {
    const char* what;
    double got, expected;
  } cases[] = {
      {"LineAngle up-right", LineAngle(0, 0, 10, -10), kPiG / 4},
      {"LineAngle down-left", LineAngle(0, 0, -10, 10), 5 * kPiG / 4},
      {"LineAngle straight down", LineAngle(0, 0, 0, 10), 3 * kPiG / 2},
      {"LineAngle equal points", LineAngle(7, 7, 7, 7), 0},
      {"LineAngle across the whole range", LineAngle(kMinI, 0, kMaxI, 0), 0},
      {"ArcCosSafe 1", ArcCosSafe(1), 0},
      {"ArcCosSafe -1 is not pi", ArcCosSafe(-1), 0},
      {"ArcCosSafe 0", ArcCosSafe(0), kPiG / 2},
      {"ArcCosSafe beyond 1", ArcCosSafe(1.5), 0},
      {"ArcCosSafe NaN", ArcCosSafe(std::nan("")), 0},
      {"segments continuing", AngleBetweenSegments(0, 0, 5, 0, 10, 0), 0},
      {"segments at a right angle", AngleBetweenSegments(0, 0, 10, 0, 10, 10), kPiG / 2},
      {"segment without length", AngleBetweenSegments(0, 0, 0, 0, 5, 5), 0},
      {"segments of the whole range", AngleBetweenSegments(kMinI, kMinI, kMaxI, kMaxI, kMinI, kMinI), 0},
      {"vertex of collinear points", VertexAngle({0, 0}, {5, 0}, {10, 0}), 0},
      {"vertex with P1 on P3", VertexAngle({0, 0}, {5, 0}, {0, 0}), 0},
      {"vertex turning one way", VertexAngle({0, 0}, {10, 0}, {10, 10}), kPiG / 2},
      {"vertex turning the other way", VertexAngle({0, 0}, {10, 0}, {10, -10}), 3 * kPiG / 2},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, 1e-12) << c.what;

  struct Turn {
    TRVPoint p2, p3;
    int32_t expected;
  } turns[] = {{{10, 0}, {0, 10}, 1},
               {{10, 0}, {0, -10}, -1},
               {{5, 0}, {-5, 0}, -1},
               {{5, 0}, {10, 0}, 1},
               {{10, 0}, {5, 0}, 0},
               {{0, 0}, {0, 0}, 0},
               {{kMaxI, kMaxI}, {kMinI, kMaxI}, 1}};
  for (const Turn& t : turns)
    EXPECT_EQ(TurnDirection({0, 0}, t.p2, t.p3), t.expected)
        << t.p2.x << "," << t.p2.y << " " << t.p3.x << "," << t.p3.y;
}

TEST(DrawGeometry, RotationAndPolygonEdges) {
  struct Rotation {
    TRVPoint from;
    int32_t cx, cy;
    double degrees;
    TRVPoint to;
  } rotations[] = {{{10, 0}, 0, 0, 90, {0, -10}},
                   {{10, 0}, 0, 0, -90, {0, 10}},
                   {{10, 5}, 5, 5, 180, {0, 5}},
                   {{13, 0}, 0, 0, 45, {9, -9}},
                   {{3, 4}, 3, 4, 33, {3, 4}}};
  for (const Rotation& r : rotations) {
    TRVPoint p[2] = {r.from, r.from};
    RotatePoints(p, 1, r.cx, r.cy, r.degrees);
    for (const TRVPoint& q : p) {
      EXPECT_EQ(q.x, r.to.x) << r.degrees;
      EXPECT_EQ(q.y, r.to.y) << r.degrees;
    }
  }
  TRVPoint untouched{1, 2};
  RotatePoints(&untouched, -1, 0, 0, 90);
  EXPECT_EQ(untouched.x, 1);

  const TRVPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  struct Probe {
    int32_t x, y;
    bool inside;
  } probes[] = {{5, 5, true},   {5, 0, true},   {0, 5, true},   {5, 10, false},
                {10, 5, false}, {15, 5, false}, {-1, 5, false}, {kMinI, kMaxI, false}};
  for (const Probe& p : probes) {
    EXPECT_EQ(PointInPolygon(p.x, p.y, square, 3), p.inside) << p.x << "," << p.y;
    // The same square drawn twice as large from (100, 100).
    const int64_t sx = p.x == kMinI || p.x == kMaxI ? p.x : 100 + 2 * int64_t(p.x);
    const int64_t sy = p.y == kMinI || p.y == kMaxI ? p.y : 100 + 2 * int64_t(p.y);
    EXPECT_EQ(PointInScaledPolygon(int32_t(sx), int32_t(sy), square, 4, 0, 0, 100, 100, 2, 2), p.inside)
        << p.x << "," << p.y;
  }
  // Fewer than three points enclose nothing, and no points at all is no polygon.
  const TRVPoint line[] = {{0, 0}, {10, 10}};
  for (int32_t high : {-1, 0, 1}) {
    EXPECT_FALSE(PointInPolygon(0, 0, line, high));
    EXPECT_FALSE(PointInPolygon(5, 5, line, high));
    EXPECT_FALSE(PointInScaledPolygon(5, 5, line, high + 1, 0, 0, 0, 0, 1, 1));
  }
  EXPECT_FALSE(PointInPolygon(0, 0, nullptr, 5));
}

TEST(DrawGeometry, RectangleAndEllipseHitDistances) {
  struct Case {
    const char* what;
    int32_t got, expected;
  } cases[] = {
      {"inside a filled rectangle", DistanceToRectangle(5, 4, 0, 0, 10, 10, true, 1), 0},
      {"inside an outlined rectangle", DistanceToRectangle(5, 4, 0, 0, 10, 10, false, 1), 4},
      {"right of a rectangle", DistanceToRectangle(15, 5, 0, 0, 10, 10, true, 1), 5},
      {"a wide pen reaches out", DistanceToRectangle(13, 5, 0, 0, 10, 10, false, 3), 2},
      {"rectangle with a negative pen", DistanceToRectangle(5, 5, 0, 0, 10, 10, true, -1), kNoHit},
      {"centre of a filled circle", DistanceToEllipse(100, 100, 0, 0, 200, 200, true, 1), 0},
      {"on the outline at +x", DistanceToEllipse(200, 100, 0, 0, 200, 200, false, 1), 0},
      {"outside on +x", DistanceToEllipse(300, 100, 0, 0, 200, 200, false, 1), 100},
      {"ellipse with a negative pen", DistanceToEllipse(100, 100, 0, 0, 200, 200, true, -1), kNoHit},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // The outline is closed: the arc from the last vertex back to the first (just above +x on the
  // screen) is as near as the rest of the outline.
  for (int32_t deg = 1; deg < 360; deg += 2) {
    const double a = deg * kPiG / 180;
    const int32_t x = 100 + int32_t(std::lround(100 * std::cos(a))),
                  y = 100 + int32_t(std::lround(100 * std::sin(a)));
    EXPECT_LE(DistanceToEllipse(x, y, 0, 0, 200, 200, false, 1), 2) << deg;
  }
}

TEST(DrawGeometry, HitDistancesOfHugeFiguresEndSoon) {
  // Each call measures a bounded part of the 129 offsets of 65,536 segments: the work, not the
  // time, is bounded, and a call that measures more stops at once with a message.
  for (bool filled : {false, true}) {
    for (int32_t pen : {-1, 1, kMaxI}) {
      const int64_t before = HitDistanceWork();
      int32_t e = -1, r = -1;
      {
        rv::testing::HitDistanceWorkLimit bound(20000);
        e = DistanceToEllipse(kMaxI, kMinI, kMinI, kMinI, kMaxI, kMaxI, filled, pen);
        r = DistanceToRectangle(kMaxI, kMinI, kMinI, kMinI, kMaxI, kMaxI, filled, pen);
      }
      EXPECT_LE(HitDistanceWork() - before, 20000) << filled << " " << pen;
      EXPECT_GE(e, 0);
      EXPECT_GE(r, 0);
      if (pen < 0) {
        EXPECT_EQ(e, kNoHit);
        EXPECT_EQ(r, kNoHit);
      }
    }
  }
  EXPECT_EQ(DistanceToRectangle(kMaxI - 1, kMaxI - 1, kMaxI - 5, kMaxI - 5, kMaxI, kMaxI, true, 1), 0);
}

// Outlines of up to 2^31 pixels, whose bounds are formed relative to the point and round with
// the coordinates, not with their square, and whose parts are passed over past the far answer
// where the point is shown to lie across every chord: each call does little work (a call that
// does more stops at once, with a message) and answers as the plain measure does. Near the centre
// of a circle the nearest polygons are those of the three smallest offsets: the others lie at
// least (r + k) cos(h / 2) - sqrt 2 - |P| away, more than the nearest chord of the smallest
// offset, so the plain measure of those three decides (a pen of 1 on the box shrunk by -k).
TEST(DrawGeometry, HitDistancesOfHugeOutlinesAreThePlainMeasures) {
  constexpr int32_t kR = 1 << 29;
  const auto nearestOffsets = [](int32_t x, int32_t y, int32_t r, int32_t reach) {
    int32_t best = kNoHit;
    for (int32_t k = -reach; k <= -reach + 2; ++k)
      best = std::min(best, reference::EllipseHitByEverySegment(x, y, -r - k, -r - k, r + k, r + k, false, 1));
    return best;
  };
  struct Case {
    const char* what;
    int32_t x, y, left, top, right, bottom;
    bool filled;
    int32_t pen, expected;
  } cases[] = {
      {"the centre of a circle of radius 2^29 under a 129-pixel pen", 0, 0, -kR, -kR, kR, kR, false, 129,
       nearestOffsets(0, 0, kR, 64)},
      {"near the centre of that circle", 3, 5, -kR, -kR, kR, kR, false, 129, nearestOffsets(3, 5, kR, 64)},
      {"1,000 pixels from its centre", 1000, -77, -kR, -kR, kR, kR, false, 129,
       nearestOffsets(1000, -77, kR, 64)},
      {"the centre of a circle of radius 1,000,000,000", 0, 0, -1000000000, -1000000000, 1000000000,
       1000000000, false, 21, nearestOffsets(0, 0, 1000000000, 10)},
      {"the centre of a circle of radius 4e8 under a 2-pixel pen", 0, 0, -400000000, -400000000, 400000000,
       400000000, false, 2, nearestOffsets(0, 0, 400000000, 1)},
      {"the centre of a filled circle of radius 2^29", 0, 0, -kR, -kR, kR, kR, true, 129, 0},
      // The plain measure of all 35 offsets' 45,000 spokes each answers 15.
      {"near the centre of a filled 14,476 x 1.76e9 ellipse under a 34-pixel pen", 17, -23, -7238,
       -880000000, 7238, 880000000, true, 34, 15},
  };
  for (const Case& c : cases) {
    const int64_t before = HitDistanceWork();
    int32_t got = -1;
    {
      rv::testing::HitDistanceWorkLimit bound(2000);
      got = DistanceToEllipse(c.x, c.y, c.left, c.top, c.right, c.bottom, c.filled, c.pen);
    }
    EXPECT_LE(HitDistanceWork() - before, 2000) << c.what;
    EXPECT_TRUE(reference::EllipseHitAnswers(got, c.expected))
        << c.what << ": " << got << " where the plain measure is " << c.expected;
  }
  // The filled ellipse's 15, measured the plain way once.
  EXPECT_EQ(reference::EllipseHitByEverySegment(17, -23, -7238, -880000000, 7238, 880000000, true, 34), 15);
}

namespace {

// The plain measure of an outline, every segment of every pen offset, for outlines of 65,536
// vertices whose plain measure through DistanceToSegment would take most of a second: each
// segment is classed exactly (the point beyond an end, or across it, from 64-bit products of
// coordinates below 2^30), its distance formed roughly, and only the segments that could be
// within a pixel of the nearest so far are measured with DistanceToSegment itself.
int32_t OutlineHitOfEverySegment(int32_t X, int32_t Y, int32_t Left, int32_t Top, int32_t Right,
                                 int32_t Bottom, int32_t PenWidth) {
  const int64_t halfW = (int64_t(Right) - Left) / 2, halfH = (int64_t(Bottom) - Top) / 2;
  const int64_t px = X - (Left + halfW), py = Y - (Top + halfH);
  const int32_t reach = std::min(PenWidth / 2, kMaxPenOffsets);
  int32_t best = kNoHit;
  std::vector<double> cosines, sines;
  for (int32_t k = -reach; k <= reach; ++k) {
    const int64_t rx = halfW + k, ry = halfH + k;
    const int64_t n =
        std::clamp<int64_t>(int64_t(2 * kPiG * double(std::min(rx, ry))) / 8, 2, kMaxOutlineVertices);
    if (int64_t(cosines.size()) != n + 1) {
      cosines.resize(size_t(n + 1));
      sines.resize(size_t(n + 1));
      for (int64_t i = 0; i <= n; ++i) {
        const double a = 2 * kPiG * double(i) / double(n);
        cosines[size_t(i)] = std::cos(a);
        sines[size_t(i)] = std::sin(a);
      }
    }
    // Vertices past the 32-bit range are held at its ends, as the ellipse's are.
    const bool saturates = std::max(std::llabs(rx), std::llabs(ry)) > INT32_MAX;
    const auto vertex = [saturates](double v) {
      return saturates ? std::clamp<int64_t>(int64_t(v), INT32_MIN, INT32_MAX) : int64_t(v);
    };
    int64_t ax = vertex(cosines[0] * double(rx)), ay = vertex(sines[0] * double(ry));
    for (int64_t i = 1; i <= n; ++i) {
      const int64_t bx = vertex(cosines[size_t(i)] * double(rx)), by = vertex(sines[size_t(i)] * double(ry));
      const int64_t ex = bx - ax, ey = by - ay, dot = (px - ax) * ex + (py - ay) * ey,
                    length2 = ex * ex + ey * ey;
      double rough;
      const auto end = [&](int64_t x, int64_t y) {
        return std::llabs(px - x) >= kFarEnd || std::llabs(py - y) >= kFarEnd
                   ? kFarHit
                   : std::hypot(double(px - x), double(py - y));
      };
      if (length2 == 0)
        rough = std::hypot(double(px - ax), double(py - ay));
      else if (dot < 0)
        rough = end(ax, ay);
      else if (dot > length2)
        rough = end(bx, by);
      else
        rough = std::fabs(double(ex * (py - ay) - ey * (px - ax))) / std::sqrt(double(length2));
      if (rough < double(best) + 2)
        best = std::min(best, int32_t(DistanceToSegment(int32_t(px), int32_t(py), int32_t(ax), int32_t(ay),
                                                        int32_t(bx), int32_t(by))));
      ax = bx;
      ay = by;
    }
  }
  return best;
}

}  // namespace

// Near the centre of an outline some 10^8 pixels across every chord lies farther than kFarHit, and
// the answer is kFarHit at once, whatever the truncation of the chords' ends; nearer than kFarHit
// to a chord the point lies across, the answer is its distance. Near the axes of a flatter one,
// where the chords step by a pixel at most across the axis, the point lies beyond all but a few of
// them. Nearly round ellipses, whose parts off the shorter axis lie a few pixels farther, and
// points well inside smaller ones, where a part's box lies far below its arc, are told apart from
// the nearest parts by bounds from the arcs themselves. Outside outlines of 10^3 to 10^6 pixels
// whose offsets differ in count, the parts away from the point's nearest are told apart by the
// sides of lines square to the outermost ellipse; 45,001 pixels and more out, past the ends of long
// narrow ellipses, where the chords turn by many pixels of their vector from one to the next, the
// point is shown to pass the chords of narrow ranges of the turn over all the offsets at once. Each
// call does a bounded amount of work (a call that does more stops at once, with a message) and
// answers as the plain measure does.
TEST(DrawGeometry, HitDistancesFarInsideAndOutsideOutlinesAreThePlainMeasures) {
  struct Case {
    const char* what;
    int32_t x, y, left, top, right, bottom, pen;
    int64_t work;
  } cases[] = {
      {"the centre of a circle of radius 3e8 under a 129-pixel pen", 0, 0, -300000000, -300000000, 300000000,
       300000000, 129, 20},
      {"the centre of a circle of radius 2.9e8 under a 9-pixel pen", 0, 0, -290000000, -290000000, 290000000,
       290000000, 9, 20},
      {"the centre of a circle of radius 283,897,742 under no pen", 0, 0, -283897742, -283897742, 283897742,
       283897742, 0, 20},
      {"the centre of a circle of radius 272,862,911 under no pen", 0, 0, -272862911, -272862911, 272862911,
       272862911, 0, 20},
      {"the centre of a circle of radius 307,062,742 under a 33-pixel pen", 0, 0, -307062742, -307062742,
       307062742, 307062742, 33, 20},
      // Where thousands of parts lie within a few pixels of the nearest, the segments about the
      // point's direction are measured first, and the parts they pass are not taken apart.
      {"near the centre of a circle of radius 939,983 under a 2-pixel pen", -427440687, -115498394,
       -428380668, -116438375, -426500702, -114558409, 2, 20},
      {"near the centre of an ellipse of radii 348,935,449 and 348,935,441 under a 400-pixel pen", 433114731,
       -376644333, 84179621, -725580017, 782050519, -27709135, 400, 20},
      {"194,689 outside an ellipse of radii 2,371,564 and 2,371,569 under a 129-pixel pen", 291850441,
       -60964785, 291939222, -64066208, 296682350, -59323070, 129, 20},
      {"near the centre of a circle of radius 2.5e8 under a 129-pixel pen", 7, -3, -250000000, -250000000,
       250000000, 250000000, 129, 20},
      {"16,000 pixels from the centre of a circle of radius 6e8", 0, 16000, -600000000, -600000000, 600000000,
       600000000, 9, 20},
      {"20,000 pixels from the centre of a circle of radius 6e8", 0, 20000, -600000000, -600000000, 600000000,
       600000000, 9, 20},
      {"the centre of an ellipse of radii 314,019,152 and 314,019,159", 0, 0, -314019152, -314019159,
       314019152, 314019159, 3, 20},
      {"near the centre of an ellipse of radii 339,673,166 and 339,674,166", -10, 3, -339673166, -339674166,
       339673166, 339674166, 9, 20},
      {"the centre of an ellipse of radii 201,915 and 162,618", 142268903, 389582997, 142066988, 389420379,
       142470818, 389745615, 9, 5000},
      {"the centre of an ellipse of radii 450,475 and 253,479 under a 400-pixel pen", 435312302, 414448266,
       434861827, 414194787, 435762777, 414701745, 400, 10000},
      {"inside an ellipse of radii 10,609 and 9,728 under a 129-pixel pen", -351255815, -441588865,
       -351269133, -441597845, -351247915, -441578389, 129, 1000},
      // Near the axes of these the chords' vectors step by 0 or 1 pixel across the axis, and a
      // few chords among hundreds could take the point across at some offsets: each is taken over
      // all its offsets at once, and the parts between shown to pass the point more cheaply.
      {"the centre of an ellipse of radii 548,744 and 766,992 under a 400-pixel pen", -342332320, -401104240,
       -342881064, -401871232, -341783576, -400337248, 400, 2000},
      {"the centre of an ellipse of radii 279,434 and 147,853 under a 129-pixel pen", 258443683, 71435942,
       258164249, 71288089, 258723117, 71583795, 129, 1000},
      {"the centre of an ellipse of radii 781,236 and 296,748 under a 129-pixel pen", 55361040, 411498999,
       54579804, 411202251, 56142276, 411795747, 129, 1000},
      {"the centre of an ellipse of radii 247,176 and 175,399 under a 33-pixel pen", 95947640, 194265463,
       95700464, 194090064, 96194816, 194440862, 33, 1300},
      {"the centre of an ellipse of radii 171,515 and 159,824 under a 400-pixel pen", -257222963, 47254646,
       -257394478, 47094822, -257051448, 47414470, 400, 800},
      {"inside an ellipse of radii 292,716 and 260,206 under a 400-pixel pen", 12144984, -382282866, 11802690,
       -382527833, 12388122, -382007421, 400, 1000},
      // Chords some 100 pixels long, a million pixels from the point: near the ends of the axes a
      // few chords in some hundreds may have the point across them, found a whole vector at a time
      // over parts of 256 chords rather than by halving the parts down to a few chords each.
      {"the centre of an ellipse of radii 932,813 and 1,057,231 under a 3-pixel pen", -33455658, 443287294,
       -34388471, 442230063, -32522845, 444344525, 3, 650},
      {"the centre of an ellipse of radii 883,100 and 663,375 under no pen", 296930163, 224593183, 296047063,
       223929808, 297813263, 225256558, 0, 550},
      {"the centre of an ellipse of radii 370,373 and 320,440 under a 2-pixel pen", -72622367, -266714657,
       -72992740, -267035097, -72251994, -266394217, 2, 1200},
      {"the centre of an ellipse of radii 732,059 and 732,066 under no pen", -168442774, 205724446,
       -169174833, 204992380, -167710715, 206456512, 0, 75},
      {"near the centre of a circle of radius 199,076 under a 9-pixel pen", 225098204, 3287381, 224899137,
       3088319, 225297289, 3486471, 9, 130},
      // Away from the axes of an oval the chords' products keep their sign over thousands of
      // chords at a time; about the point's own direction, as near the axes, the few chords a
      // step of their vectors may bring across it are found a whole vector at a time.
      {"the centre of an ellipse of radii 1,376,185 and 968,005 under a 1-pixel pen", 0, 0, -1376185, -968005,
       1376185, 968005, 1, 250},
      {"187,000 pixels from the centre of an ellipse of radii 442,757 and 442,759 under no pen", -296768789,
       42358614, -297324152, 42065849, -296438638, 42951367, 0, 350},
      {"the centre of a circle of radius 622,024 under a 9-pixel pen", 6707225, -279885431, 6085201,
       -280507455, 7329249, -279263407, 9, 80},
      // Near the centres of circles of some 80,000 pixels every part lies about as near, and their
      // chords some 8 pixels long answer kFarHit but for those whose whole vector runs along the
      // untruncated one: one of them, measured first, passes all the parts.
      {"the centre of a circle of radius 81,643 under a 33-pixel pen", -302485195, 93311353, -302566838,
       93229710, -302403552, 93392996, 33, 60},
      {"12 pixels from the centre of a circle of radius 82,055 under a 129-pixel pen", 83163089, -358565074,
       83081044, -358647122, 83245154, -358483012, 129, 60},
      // Near the axes of an oval of 53,752 vertices the far parts' chords are told apart a whole
      // vector at a time, as those of 65,536.
      {"the centre of an ellipse of radii 99,890 and 68,440 under no pen", -6924795, 347601088, -7024685,
       347532648, -6824905, 347669528, 0, 420},
      // The few chords such a scan leaves, each a million pixels from the point, pass it at every
      // offset but where the truncation puts it across: tried offset by offset before they are
      // bounded over their offsets, which under the widest pens takes a hundred bounds a chord.
      {"the centre of an ellipse of radii 458,975 and 6,153,400 under a 400-pixel pen", -225733281, 316933032,
       -226192256, 310779632, -225274306, 323086432, 400, 500},
      {"inside an ellipse of radii 490,166 and 413,215 under a 129-pixel pen", -325089444, 394800244,
       -325812030, 394272297, -324831698, 395098727, 129, 120},
      {"450,000 from the centre of a circle of radius 638,360 under a 129-pixel pen", 110964276, 140274270,
       110201170, 140063449, 111477890, 141340169, 129, 130},
      {"22,000 from the centre of a circle of radius 240,105 under a 129-pixel pen", 493906721, -187349917,
       493688681, -187585454, 494168891, -187105244, 129, 150},
      // Chords some 30,000 to 100,000 pixels long, every one farther than kFarHit.
      {"near the centre of a circle of radius 960,319,451 under a 2-pixel pen", 72350536, -104768618,
       -887966609, -1065085956, 1032672293, 855552952, 2, 20},
      {"near the centre of a circle of radius 573,219,413 under a 3-pixel pen", 217550130, 313057909,
       -355671031, -260160627, 790767799, 886278215, 3, 20},
      {"near the centre of a circle of radius 384,719,969 under a 9-pixel pen", -363663523, -354924434,
       -748384200, -739643868, 21055750, 29796070, 9, 20},
      {"19,000 pixels from the centre of a circle of radius 901,062,842 under a 64-pixel pen", 167380403,
       -61829803, -733697208, -962880257, 1068428486, 839245427, 64, 20},
      {"13,000 pixels from the centre of a circle of radius 701,404,225 under a 33-pixel pen", 451470344,
       -165498540, -249923374, -866895259, 1152885086, 535913191, 33, 20},
      {"12,000 pixels from the centre of a circle of radius 977,317,442 under a 9-pixel pen", -429044114,
       -53729710, -1406351905, -1031039692, 548282987, 923595192, 9, 20},
      // Points on an axis of the outline, or at its centre, every chord farther than kFarHit.
      {"the centre of a circle of radius 272,862,911 offset from the origin", -400131486, -281628713,
       -672994397, -554491624, -127268575, -8765802, 0, 20},
      {"the centre of a circle of radius 297,255,094 under a 64-pixel pen", 463229811, -340682854, 165974717,
       -637937948, 760484905, -43427760, 64, 20},
      {"the centre of an ellipse of radii 303,955,588 and 303,955,581 under a 9-pixel pen", -389735793,
       268574629, -693691381, -35380952, -85780205, 572530210, 9, 20},
      {"the centre of a circle of radius 252,064,961 under a 1-pixel pen", -233244070, -431313466, -485309031,
       -683378427, 18820891, -179248505, 1, 20},
      {"5 pixels along an axis from the centre of a circle of radius 2.8e8 under a 3-pixel pen", 0, 5,
       -280000000, -280000000, 280000000, 280000000, 3, 20},
      // Off the axes, but near the centre.
      {"a pixel off both axes of a circle of radius 279,865,335 under a 2-pixel pen", -478942990, 332685355,
       -758808326, 52820019, -199077656, 612550689, 2, 20},
      {"(6, -9) from the centre of an ellipse of radii 293,327,316 and 293,327,320 under a 9-pixel pen",
       340189853, -64616559, 46862531, -357943870, 633517163, 228710770, 9, 20},
      {"(-51, -8) from the centre of a circle of radius 288,848,595 under a 33-pixel pen", 439620231,
       -46900820, 150771687, -335749407, 728468877, 241947783, 33, 20},
      // Radii past some 3.1e8.
      {"the centre of a circle of radius 3.2e8 under a 9-pixel pen", 0, 0, -320000000, -320000000, 320000000,
       320000000, 9, 20},
      {"near the centre of an ellipse of radii 339,673,166 and 339,674,166 under a 3-pixel pen", -10, 3,
       -339673166, -339674166, 339673166, 339674166, 3, 20},
      {"2,500 pixels from the centre of a circle of radius 3.3e8 under a 9-pixel pen", 2000, -1500,
       -330000000, -330000000, 330000000, 330000000, 9, 20},
      // The centre's foot on the longer axis lies four pixels farther than the shorter axis's.
      {"the centre of an ellipse of radii 806,130,395 and 806,130,391 under no pen", 319874582, 308494433,
       -486255813, -497635958, 1126004977, 1114624824, 0, 20},
      // Inside outlines whose offsets differ in count, a few segments an offset lie about as near
      // at each of many offsets: the innermost is measured at once, the rest bounded as one part.
      {"21,000 pixels from the centre of an ellipse of radii 109,386 and 68,492 under a 400-pixel pen",
       69161122, 280519682, 69073151, 280452996, 69291923, 280589980, 400, 680},
      {"the centre of an ellipse of radii 132,576 and 75,215 under a 64-pixel pen", 107802372, 116195117,
       107669796, 116119902, 107934948, 116270332, 64, 165},
      {"near the centre of a circle of radius 68,431 under a 64-pixel pen", -137253291, 489526277, -137321538,
       489458052, -137184676, 489594914, 64, 130},
      {"the centre of an ellipse of radii 1,001 and 116 under a 400-pixel pen", -455455012, 483814343,
       -455456013, 483814227, -455454011, 483814459, 400, 70},
      // Outside outlines whose offsets differ in count.
      {"167,722 beyond the end of a 335,456 x 2,576 ellipse under a 129-pixel pen", -3791081, -332291113,
       -3623359, -332292435, -3287903, -332289859, 129, 300},
      {"238,000 beyond the end of a 546,700 x 2,124 ellipse under a 129-pixel pen", 500328031, 463288064,
       499542917, 463285603, 500089617, 463287727, 129, 300},
      {"beside the end of a 691,802 x 3,086 ellipse under a 400-pixel pen", 433803616, -364336779, 433853139,
       -364334385, 434544941, -364331299, 400, 300},
      {"80,000 outside a circle of radius 1,151 under a 129-pixel pen", -364371719, -376733484, -364364902,
       -376815112, -364362600, -376812810, 129, 300},
      {"21,000 outside an ellipse of radii 11,934 and 11,927 under a 129-pixel pen", -231088784, 355070904,
       -231127749, 355039804, -231103881, 355063658, 129, 300},
      {"43,000 outside an ellipse of radii 42,767 and 1,474,056 under a 33-pixel pen", 453803640, -486306958,
       453804067, -489267011, 453889601, -486318899, 33, 300},
      {"27,000 outside an ellipse of radii 32,299 and 25,634 under a 33-pixel pen", -320350219, -386494096,
       -320358316, -386568363, -320293718, -386517095, 33, 300},
      {"46,000 outside an ellipse of radii 81,559 and 64,770 under a 129-pixel pen", 344635656, -62032141,
       344496250, -61997199, 344659368, -61867659, 129, 300},
      {"21,000 outside an ellipse of radii 40,422 and 20,542 under a 33-pixel pen", -257092603, -323480904,
       -257172882, -323533979, -257092038, -323492895, 33, 300},
      {"27,000 outside an ellipse of radii 26,033 and 20,975 under a 400-pixel pen", -112466097, 491313847,
       -112441524, 491277484, -112389458, 491319434, 400, 300},
      {"52,000 outside a circle of radius 26,917 under a 9-pixel pen", 154413183, -90785473, 154339066,
       -90749499, 154392900, -90695659, 9, 300},
      // Just inside the largest outlines the arc lies thousands of pixels beyond the chords of a
      // few (their sagitta), far more than the offsets lie apart: each chord's own line tells
      // its offsets apart.
      {"324,330 inside an ellipse of radii 949,846,994 and 1,861,517,717 under a 33-pixel pen", 309201885,
       -1759733940, -949846994, -1861517717, 949846994, 1861517717, 33, 120},
      // Radii past 2,147,483,000, up to those whose vertices leave the 32-bit range near the axes.
      {"the centre of a circle of radius 2,147,483,000 under no pen", 0, 0, -2147483000, -2147483000,
       2147483000, 2147483000, 0, 20},
      {"the centre of the whole 32-bit range under a 9-pixel pen", 0, 0, INT32_MIN, INT32_MIN, INT32_MAX,
       INT32_MAX, 9, 500},
      {"1,000,000 from the centre of the whole 32-bit range under a 3-pixel pen", 1000000, -7, INT32_MIN,
       INT32_MIN, INT32_MAX, INT32_MAX, 3, 60},
  };
  for (const Case& c : cases) {
    const int64_t before = HitDistanceWork();
    int32_t got = -1;
    try {
      rv::testing::HitDistanceWorkLimit bound(c.work);
      got = DistanceToEllipse(c.x, c.y, c.left, c.top, c.right, c.bottom, false, c.pen);
    } catch (const std::length_error& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
      continue;
    }
    EXPECT_LE(HitDistanceWork() - before, c.work) << c.what;
    const int32_t expected = OutlineHitOfEverySegment(c.x, c.y, c.left, c.top, c.right, c.bottom, c.pen);
    EXPECT_TRUE(reference::EllipseHitAnswers(got, expected))
        << c.what << ": " << got << " where the plain measure is " << expected;
  }
  // The quicker plain measure is the plain measure.
  for (const auto& [x, y, r, pen] : {std::tuple{0, 0, 290000000, 3}, std::tuple{5, -7, 250000000, 1}})
    EXPECT_EQ(OutlineHitOfEverySegment(x, y, -r, -r, r, r, pen),
              reference::EllipseHitByEverySegment(x, y, -r, -r, r, r, false, pen));
  EXPECT_EQ(
      OutlineHitOfEverySegment(1000000, -7, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 3),
      reference::EllipseHitByEverySegment(1000000, -7, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, false, 3));
}

// The ellipse's hit distance against the plain measure of every segment, over figures from a
// point to 20,000 pixels, flat, tall and turned inside out, pens from 0 to 129 pixels and points
// at the centre, on the axes and the diagonals of the outline, at the edges of the pen's band and
// just beyond, inside and far away. Below kExactHitDistance the two agree exactly; beyond, the
// result may be one more. Each call measures a bounded number of segments, however large the
// figure and its pen.
TEST(DrawGeometry, EllipseHitDistancesAreThoseOfEverySegment) {
  struct Figure {
    int32_t left, top, right, bottom;
    std::vector<int32_t> outlinePens, filledPens;
  } figures[] = {
      {0, 0, 0, 0, {0, 1, 2, 21, 129}, {0, 1, 2, 21, 129}},
      {0, 0, 1, 1, {1, 2, 129}, {1, 2, 129}},
      {0, 0, 1, 40, {1, 21}, {1, 21}},
      {5, 7, 8, 9, {1, 3, 129}, {1, 3, 129}},
      {-20, -20, 20, 20, {1, 2, 21, 129}, {1, 2, 21, 129}},
      {100, 100, -100, -60, {1, 21, 129}, {1, 21}},
      {0, 0, 1000, 1000, {1, 2, 21}, {1, 2}},
      {0, 0, 400, 400, {129}, {}},
      {0, 0, 1000, 30, {1, 21, 129}, {1, 21}},
      {0, 0, 24, 1800, {2, 21}, {2, 21}},
      {0, 0, 20000, 20, {1, 21}, {1}},
      {0, 0, 4000, 4000, {1, 2}, {1}},
      {0, 0, 20000, 20000, {1, 2}, {}},
      // Vertices some 2^30 pixels out on the x axis, which the cosine decides to the last pixel.
      {-1073741824, -500, 1073741824, 500, {1, 21}, {1}},
  };
  int64_t referenceWork = 0, compared = 0;
  for (const Figure& f : figures) {
    const int64_t halfW = (int64_t(f.right) - f.left) / 2, halfH = (int64_t(f.bottom) - f.top) / 2;
    const int64_t cx = f.left + halfW, cy = f.top + halfH;
    for (bool filled : {false, true}) {
      for (int32_t pen : filled ? f.filledPens : f.outlinePens) {
        const int64_t h = pen / 2;
        // Points as offsets from the centre, the telling ones first: the centre, on the outline and
        // at the edges of the pen's band on a diagonal, far away, inside, then on the axes and
        // elsewhere.
        std::vector<std::pair<int64_t, int64_t>> points = {{0, 0}};
        for (double deg : {45.0, 90.0, 0.0, 251.0, 30.0, 180.0}) {
          const double c = std::cos(deg * kPiG / 180), s = std::sin(deg * kPiG / 180);
          for (int64_t grow : {int64_t(0), h + 1, -h - 1, h, -h, h + 7})
            points.push_back(
                {std::llround(c * double(halfW + grow)), std::llround(-s * double(halfH + grow))});
          if (deg == 45.0)
            points.insert(points.end(),
                          {{3 * halfW + 500, 2 * halfH + 300}, {0, 100000}, {halfW / 3, halfH / 5}});
        }
        // The plain measure's segments per point; the large figures are probed at fewer points.
        int64_t segments = 0;
        for (int64_t k = -h; k <= h; ++k) {
          int64_t n = int64_t(2 * kPiG * double(std::min(halfW, halfH) + k));
          if (!filled) n /= 8;
          segments += std::clamp<int64_t>(n, 2, kMaxOutlineVertices);
        }
        const size_t count = size_t(std::clamp<int64_t>(8000 / segments, 3, int64_t(points.size())));
        for (size_t i = 0; i < count; ++i) {
          const auto [ox, oy] = points[i];
          const int32_t x = int32_t(cx + ox), y = int32_t(cy + oy);
          const int32_t expected =
              reference::EllipseHitByEverySegment(x, y, f.left, f.top, f.right, f.bottom, filled, pen);
          const int64_t before = HitDistanceWork();
          const int32_t got = DistanceToEllipse(x, y, f.left, f.top, f.right, f.bottom, filled, pen);
          const int64_t work = HitDistanceWork() - before;
          const std::string what = std::to_string(f.left) + "," + std::to_string(f.top) + "," +
                                   std::to_string(f.right) + "," + std::to_string(f.bottom) + " pen " +
                                   std::to_string(pen) + (filled ? " filled" : " outline") + " at " +
                                   std::to_string(x) + "," + std::to_string(y);
          EXPECT_TRUE(reference::EllipseHitAnswers(got, expected))
              << what << ": " << got << " where the plain measure is " << expected;
          EXPECT_LE(work, 2000) << what;
          referenceWork += segments;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 1000);
  // The plain measure stays small enough for a quick test under the sanitizers.
  EXPECT_LT(referenceWork, int64_t(700000));
}

namespace {

// The hit distance of a filled ellipse by every spoke of every pen offset, the cosines and
// sines of a count of vertices formed once for all the offsets that share it (every offset of
// an ellipse over 10,430 pixels across has 65,536 spokes).
int32_t FilledHitByEverySpoke(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              int32_t pen) {
  const int64_t halfW = (int64_t(right) - left) / 2, halfH = (int64_t(bottom) - top) / 2;
  const int32_t px = int32_t(x - (left + halfW)), py = int32_t(y - (top + halfH));
  const int32_t reach = std::min(pen / 2, kMaxPenOffsets);
  std::vector<double> cosines, sines;
  int64_t tableCount = 0;
  int32_t best = kNoHit;
  for (int32_t k = -reach; k <= reach; ++k) {
    const int64_t rx = halfW + k, ry = halfH + k;
    const int64_t n =
        std::clamp<int64_t>(int64_t(2 * kPiG * double(std::min(rx, ry))), 2, kMaxOutlineVertices);
    if (n != tableCount) {
      cosines.assign(size_t(n) + 1, 0);
      sines.assign(size_t(n) + 1, 0);
      for (int64_t i = 1; i <= n; ++i) {
        const double a = 2 * kPiG * double(i) / double(n);
        cosines[size_t(i)] = std::cos(a);
        sines[size_t(i)] = std::sin(a);
      }
      tableCount = n;
    }
    for (int64_t i = 1; i <= n; ++i) {
      const int32_t vx = int32_t(int64_t(cosines[size_t(i)] * double(rx)));
      const int32_t vy = int32_t(int64_t(sines[size_t(i)] * double(ry)));
      best = std::min(best, int32_t(std::min(DistanceToSegment(px, py, 0, 0, vx, vy), double(kNoHit))));
    }
  }
  return best;
}

}  // namespace

// The huge filled ellipses of kHugeFilledEllipses: each call takes the case's few hundred units
// of work at most (one that takes more stops at once, with a message), and answers as every
// spoke measured does (one more allowed beyond kExactHitDistance).
TEST(DrawGeometry, HitDistancesOfHugeFilledEllipses) {
  for (const auto& c : reference::kHugeFilledEllipses) {
    const int64_t limit = c.work;
    const int32_t expected = FilledHitByEverySpoke(c.x, c.y, c.left, c.top, c.right, c.bottom, c.pen);
    const int64_t before = HitDistanceWork();
    int32_t got = -1;
    try {
      rv::testing::HitDistanceWorkLimit bound(limit);
      got = DistanceToEllipse(c.x, c.y, c.left, c.top, c.right, c.bottom, true, c.pen);
    } catch (const std::length_error& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
      continue;
    }
    EXPECT_LE(HitDistanceWork() - before, limit) << c.what;
    EXPECT_TRUE(reference::EllipseHitAnswers(got, expected))
        << c.what << ": " << got << " where the plain measure is " << expected;
  }
}

// Points 45,001 pixels and more from an outline, where DistanceToSegment answers 1000000 for a
// far end, so that the hit distance is that of a chord the point lies across, or 1000000 when
// there is none: on circles of 400 to 4,000 pixels and flat and tall ellipses, under pens up to
// 129 pixels, in directions of no short whole vector and on the axes, the diagonal and a slope
// of 3 to 4. The answers are the plain measure's (one more allowed, as beyond
// kExactHitDistance), and the work of a call stays bounded: the chords facing the point are
// not all measured.
TEST(DrawGeometry, EllipseHitDistancesOfFarPoints) {
  struct Figure {
    int32_t left, top, right, bottom;
  } figures[] = {
      {0, 0, 1000, 1000}, {0, 0, 400, 400}, {-2000, -2000, 2000, 2000}, {0, 0, 1000, 30}, {0, 0, 24, 1800}};
  // From the figure's centre.
  const std::pair<int32_t, int32_t> points[] = {
      {-161835, 70204}, {150000, -140000}, {40000, 93000},  {-47500, -31500}, {2999500, 1234067},
      {100000, 0},      {0, 49500},        {80000, -60000}, {-46100, 0},      {69500, 69500}};
  int64_t referenceWork = 0;
  for (const Figure& f : figures) {
    const int64_t halfW = (int64_t(f.right) - f.left) / 2, halfH = (int64_t(f.bottom) - f.top) / 2;
    for (int32_t pen : {1, 21, 129}) {
      int64_t segments = 0;
      for (int64_t k = -(pen / 2); k <= pen / 2; ++k)
        segments += std::clamp<int64_t>(int64_t(2 * kPiG * double(std::min(halfW, halfH) + k)) / 8, 2,
                                        kMaxOutlineVertices);
      const size_t count = size_t(std::clamp<int64_t>(300000 / segments, 3, std::size(points)));
      for (size_t i = 0; i < count; ++i) {
        const int32_t x = int32_t(f.left + halfW + points[i].first),
                      y = int32_t(f.top + halfH + points[i].second);
        const int32_t expected =
            reference::EllipseHitByEverySegment(x, y, f.left, f.top, f.right, f.bottom, false, pen);
        const int64_t before = HitDistanceWork();
        const int32_t got = DistanceToEllipse(x, y, f.left, f.top, f.right, f.bottom, false, pen);
        const int64_t work = HitDistanceWork() - before;
        const std::string what = std::to_string(f.right - f.left) + "x" + std::to_string(f.bottom - f.top) +
                                 " pen " + std::to_string(pen) + " at " + std::to_string(x) + "," +
                                 std::to_string(y);
        EXPECT_TRUE(reference::EllipseHitAnswers(got, expected))
            << what << ": " << got << " where the plain measure is " << expected;
        EXPECT_LE(work, 2500) << what;
        referenceWork += segments;
      }
    }
  }
  EXPECT_LT(referenceWork, int64_t(2500000));
}

// Points kFarEnd - 1 and kFarEnd beyond the outermost vertex on an axis, where DistanceToSegment
// passes from the distance to that end to kFarHit: the bounds of the ellipse's parts, which tell
// whether the point lies kFarEnd or more from their ends, hold on both sides of the boundary. On a
// circle and a flat ellipse, their outlines and spokes, under pens of 1 to 129 pixels, on both
// axes and both sides; the answers are the plain measure's, which lies below kFarHit on the near
// side.
TEST(DrawGeometry, EllipseHitDistancesOnBothSidesOfTheFarEnd) {
  struct Figure {
    int32_t rx, ry;
    bool wide;  // the plain measure is quick enough for the widest pen
  } figures[] = {{500, 500, true}, {2000, 30, true}, {20000, 20000, false}};
  for (const Figure& f : figures) {
    for (bool filled : {false, true}) {
      // The plain measure of 129 filled polygons of 12,566 spokes or more would take seconds.
      const bool wide = f.wide && !filled;
      for (int32_t pen : wide ? std::vector<int32_t>{1, 21, 129} : std::vector<int32_t>{1, 21}) {
        if (filled && !f.wide) continue;
        const int64_t h = pen / 2;
        for (int64_t beyond : {kFarEnd - 1, kFarEnd}) {
          const std::pair<int64_t, int64_t> points[] = {{f.rx + h + beyond, 0},
                                                        {-(f.rx + h + beyond), 0},
                                                        {0, f.ry + h + beyond},
                                                        {0, -(f.ry + h + beyond)}};
          for (const auto& [x, y] : points) {
            const int32_t expected = reference::EllipseHitByEverySegment(int32_t(x), int32_t(y), -f.rx, -f.ry,
                                                                         f.rx, f.ry, filled, pen);
            const std::string what = std::to_string(2 * f.rx) + "x" + std::to_string(2 * f.ry) + " pen " +
                                     std::to_string(pen) + (filled ? " filled" : " outline") + " at " +
                                     std::to_string(x) + "," + std::to_string(y);
            if (beyond < kFarEnd) {
              EXPECT_LT(expected, int32_t(kFarHit)) << what;
            }
            const int32_t got =
                DistanceToEllipse(int32_t(x), int32_t(y), -f.rx, -f.ry, f.rx, f.ry, filled, pen);
            EXPECT_TRUE(reference::EllipseHitAnswers(got, expected))
                << what << ": " << got << " where the plain measure is " << expected;
          }
        }
      }
    }
  }
}

TEST(DrawGeometry, RectIncludePointAndFontStyles) {
  platform::TRect r{10, 10, 20, 20};
  RectIncludePoint(r, 5, 25);
  RectIncludePoint(r, 30, 12);
  EXPECT_EQ(r, (platform::TRect{5, 10, 30, 25}));

  struct Style {
    int32_t weight;
    uint8_t italic, underline, strike;
    uint8_t bits;
  } styles[] = {{400, 0, 0, 0, 0},
                {699, 0, 0, 0, 0},
                {700, 0, 0, 0, fsBold},
                {900, 1, 1, 1, fsBold | fsItalic | fsUnderline | fsStrikeOut},
                {400, 255, 0, 1, fsItalic | fsStrikeOut},
                {400, 0, 1, 0, fsUnderline}};
  for (const Style& s : styles) {
    LOGFONTA f;
    f.lfWeight = s.weight;
    f.lfItalic = s.italic;
    f.lfUnderline = s.underline;
    f.lfStrikeOut = s.strike;
    EXPECT_EQ(LogFontStyleBits(f), s.bits) << s.weight;
  }
}

TEST(DrawViewParams, RecordDefaultsAndTheProcessorTest) {
  const TRVScrollBarParams bar;
  EXPECT_EQ(bar.LineStep, -1);
  EXPECT_EQ(bar.PageStep, -1);
  EXPECT_TRUE(bar.Tracking);
  // The wheel zooms by 8 per cent of the current zoom per notch.
  const TRVMouseWheelParams wheel;
  EXPECT_FALSE(wheel.InverseDirection);
  EXPECT_EQ(wheel.Action, 2);
  EXPECT_EQ(wheel.Variation, 1);
  EXPECT_EQ(wheel.Value, 8);
  EXPECT_FALSE(wheel.ZoomAtMouse);
#if defined(__x86_64__)
  EXPECT_TRUE(CPUHasMMX());
#elif !defined(__i386__)
  EXPECT_FALSE(CPUHasMMX());
#endif
}

// Near the centres of ovals some 10^5 to 10^6 pixels across, the few chords a scan of a far part
// leaves are tried four offsets at a time, or one by one where the processor's vectors are
// narrower: both ways give the same distance, for the same work; so they do near the centres of
// the largest circles, farther than kFarHit from every chord.
TEST(DrawGeometry, HitDistancesOfHugeCirclesTakeTheSameWorkOnEitherVectorWidth) {
  const struct {
    int32_t x, y, rx, ry, pen;
  } cases[] = {{0, 0, 370373, 320440, 2},
               {0, 0, 548744, 766992, 400},
               {0, 0, 458975, 6153400, 400},
               {0, 0, 171515, 159824, 400},
               {0, 0, 201915, 162618, 9},
               {124746, -427539, 638360, 638360, 129},
               {232420, 114732, 490166, 413215, 129},
               {0, 0, 300000000, 300000000, 129},
               {0, 0, 290000000, 290000000, 9},
               {0, 0, 283897742, 283897742, 0},
               {7, -3, 250000000, 250000000, 129},
               {2, -159, 295132912, 295132912, 3},
               {-1264, -2141, 302184930, 302184930, 129}};
  for (const auto& c : cases) {
    int32_t got[2];
    int64_t work[2];
    for (int narrow = 0; narrow < 2; ++narrow) {
      std::optional<rv::testing::HitDistanceNarrowVectors> two;
      if (narrow) two.emplace();
      const int64_t before = HitDistanceWork();
      got[narrow] = DistanceToEllipse(c.x, c.y, -c.rx, -c.ry, c.rx, c.ry, false, c.pen);
      work[narrow] = HitDistanceWork() - before;
    }
    const std::string what = std::to_string(c.rx) + " x " + std::to_string(c.ry) + " at " +
                             std::to_string(c.x) + ", " + std::to_string(c.y);
    EXPECT_EQ(got[0], got[1]) << what;
    EXPECT_EQ(work[0], work[1]) << what;
  }
}
