// The effects that reveal the Target through a clip region.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "TransitionTestFrames.h"
#include "common/Random.h"
#include "rastova/view/transitions/ComplexRegion.h"
#include "rastova/view/transitions/TransitionRegions.h"

using namespace rv;

namespace {

// Which pixels show the Target, row by row.
std::vector<bool> TargetMask(const test::TTransition& t) {
  std::vector<bool> mask;
  for (int y = 0; y < t.Frame->Height(); ++y)
    for (int x = 0; x < t.Frame->Width(); ++x) mask.push_back(t.ShowsTarget(x, y));
  return mask;
}

void Restart(test::TTransition& t) { t.Frame->Assign(*t.Source); }

struct TProbe {
  int x, y;
  bool target;
};

}  // namespace

TEST(RegionEffects, RandomHeartsRepeatAndGrow) {
  test::TTransition t(200, 150);
  common::SetRandSeed(77);
  t.Step(191, 40);
  EXPECT_EQ(common::RandSeed(), 77u);
  const std::vector<bool> first = TargetMask(t);
  Restart(t);
  t.Step(191, 40);
  EXPECT_EQ(TargetMask(t), first);  // the same hearts: every frame starts from the Target's seed
  Restart(t);
  t.Step(191, 41);
  const std::vector<bool> more = TargetMask(t);
  int shown = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    ASSERT_TRUE(!first[i] || more[i]) << i;  // a heart once shown stays shown
    shown += first[i];
  }
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 200 * 150);
  EXPECT_EQ(common::RandSeed(), 77u);
}

// The random shapes show the union of the shapes of the cells whose draw falls below Progress,
// each shape in its own box about its cell's centre, the draws taken column by column.
TEST(RegionEffects, RandomShapesShowTheirCellsShapes) {
  struct Row {
    int row, count;
    float scale;
  };
  for (const Row r : {Row{191, 12, 0.6f}, Row{192, 14, 0.4f}, Row{193, 14, 0.4f}, Row{194, 18, 0.5f}})
    for (const auto& [width, height] : {std::pair{97, 41}, {41, 97}})
      for (int progress : {80}) {
        test::TTransition t(width, height);
        const uint8_t shapes[] = {15, 0, 1, progress % 2 == 0 ? uint8_t(8) : uint8_t(9)};
        const int32_t a = std::min(width, height) / r.count + 1, d = static_cast<int32_t>(a * r.scale);
        common::SetRandSeed(TransitionSeed(*t.Target));
        PRegion expected;
        for (int32_t x0 = 0; x0 < width; x0 += 2 * d)
          for (int32_t y0 = 0; y0 < height; y0 += 2 * d)
            if (common::Random(100) < progress)
              CombineRegions(expected,
                             CreateShapeRegion(shapes[r.row - 191], x0 + d - a, y0 + d - a, 2 * a, 2 * a),
                             platform::RGN_OR);
        t.Step(r.row, progress);
        ASSERT_NE(expected, nullptr);
        std::vector<bool> mask(size_t(width) * height);
        for (const platform::TRect& e : expected->Rects())
          for (int y = std::max(e.Top, 0); y < std::min(e.Bottom, height); ++y)
            for (int x = std::max(e.Left, 0); x < std::min(e.Right, width); ++x)
              mask[size_t(y) * width + x] = true;
        EXPECT_EQ(TargetMask(t), mask) << r.row << " at " << progress << " on " << width << " x " << height;
      }
}

TEST(RegionEffects, RandomShapesOnTooSmallAFrameDrawNothing) {
  // Hearts on 10 x 8: a = 8 / 12 + 1 = 1, spacing Trunc(0.6) = 0; the frame is left as it was.
  for (int row : {191, 192, 193, 194}) {
    test::TTransition t(10, 8);
    common::SetRandSeed(5);
    t.Step(row, 100);
    EXPECT_EQ(test::Matching(*t.Frame, *t.Source), 80) << row;
    EXPECT_EQ(common::RandSeed(), 5u) << row;
  }
  // "Random Big Boxes" needs no spacing check: its cells are at least 2 wide.
  test::TTransition boxes(10, 8);
  boxes.Step(184, 100);
  EXPECT_EQ(test::Matching(*boxes.Frame, *boxes.Target), 80);
}

TEST(RegionEffects, RegionAtGivenSteps) {
  struct Case {
    int row, width, height, progress;
    std::vector<TProbe> probes;
  };
  const Case cases[] = {
      // Circle from the centre at 100 on 200 x 100: (-100, -50) to (300, 150), corner ellipse 360 x 180.
      {116, 200, 100, 100, {{0, 0, true}, {199, 99, true}, {0, 99, true}}},
      {116, 200, 100, 50, {{100, 50, true}, {0, 0, false}}},
      // Bars in from the right at 50 on 200 x 100 (bars 3 thick): every second bar across the width.
      {85, 200, 100, 50, {{0, 0, true}, {199, 2, true}, {0, 3, false}, {199, 5, false}, {0, 96, true}}},
      {85, 200, 100, 100, {{0, 3, true}, {199, 5, true}}},
      // Sweep at 100 leaves the last 3.6 degrees before straight up.
      {138, 200, 200, 100, {{99, 5, false}, {80, 10, true}, {110, 5, true}}},
      {139, 200, 200, 100, {{101, 5, false}, {120, 10, true}, {90, 5, true}}},
      {138, 200, 200, 25, {{150, 60, true}, {60, 150, false}}},
      // Zigzag from the horizon: the band about the middle.
      {178, 200, 100, 50, {{100, 50, true}, {100, 2, false}}},
      {189, 200, 100, 50, {{100, 50, false}, {100, 2, true}}},
      // Triangular wipe, Factor 1 on 100 x 80: one cell of 2 x 2 triangles.
      {183, 100, 80, 50, {{60, 45, true}, {60, 2, true}, {10, 50, true}, {40, 30, false}, {10, 10, false}}},
      // Star to the centre: the Target outside the shrinking star.
      {203, 200, 200, 50, {{100, 100, false}, {2, 2, true}}},
      // Diamond in and out at 50: between the outer and the inner diamond.
      {182, 200, 200, 50, {{100, 100, false}, {100, 20, true}, {0, 0, false}}},
      // Rotating rectangle a quarter turn: 50 x 25 standing upright about the centre of 200 x 100.
      {142, 200, 100, 25, {{100, 30, true}, {80, 50, false}}},
      // Spiralling: the same rectangle turned about (w, h) = (100, 50).
      {168, 200, 100, 50, {{100, 50, true}, {5, 5, false}}},
      // Vertical blinds: n = 400 / 40 + 1 = 11, a = 6 at 50: columns 5 to 16 of every 22.
      {159, 400, 100, 50, {{5, 0, true}, {16, 99, true}, {4, 0, false}, {17, 0, false}, {27, 0, true}}},
      // Uneven blinds from the right: period w = 200, a = 100.
      {161, 400, 300, 50, {{399, 0, true}, {300, 0, true}, {299, 0, false}, {100, 0, true}}},
      // Expanding circles: the cell centres first.
      {114, 200, 200, 20, {{21, 21, true}, {42, 42, false}}},
      // Curved wipe from the left at 50: (-800, 0) to (400, 101), its corners rounded over the whole
      // height, so the edge reaches the right side in the middle row only.
      {76, 400, 100, 50, {{390, 50, true}, {250, 5, false}, {150, 5, true}}},
      // Diagonal cross from the centre at 50.
      {176, 200, 200, 50, {{100, 100, true}, {0, 100, false}, {100, 0, false}}},
  };
  for (const Case& c : cases) {
    test::TTransition t(c.width, c.height);
    t.Step(c.row, c.progress);
    EXPECT_EQ(t.Frame->Canvas().ClipRect(), t.Rect()) << c.row;
    for (const TProbe& p : c.probes) {
      EXPECT_EQ(t.ShowsTarget(p.x, p.y), p.target)
          << c.row << " at " << c.progress << ": " << p.x << "," << p.y;
      EXPECT_TRUE(p.target || t.ShowsSource(p.x, p.y)) << c.row << ": " << p.x << "," << p.y;
    }
  }
}

TEST(RegionEffects, CrisscrossIntersection) {
  test::TTransition t(200, 100);
  t.Step(131, 30);  // w = 60, h = 30
  const PRegion a = CreateBarsRegion(120, 60, 200, 100, 1, 1), b = CreateBarsRegion(120, 60, 200, 100, 2, 2);
  int both = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      const bool in = a->Contains(x, y) && b->Contains(x, y);
      both += in;
      ASSERT_EQ(t.ShowsTarget(x, y), in) << x << "," << y;
    }
  EXPECT_GT(both, 0);
}

TEST(RegionEffects, NothingToShowDrawsNothing) {
  struct Case {
    int row, width, height, progress;
  };
  // Rectangles need H / 20 (or W / 20) of at least 1; uneven blinds a period; random grids a draw.
  for (const Case c : {Case{164, 40, 10, 50}, Case{166, 10, 40, 50}, Case{160, 40, 30, 0},
                       Case{163, 40, 30, 0}, Case{184, 40, 30, 0}, Case{191, 200, 150, 0}}) {
    test::TTransition t(c.width, c.height);
    t.Step(c.row, c.progress);
    EXPECT_EQ(test::Matching(*t.Frame, *t.Source), c.width * c.height) << c.row;
  }
}

TEST(RegionEffects, CrossWipeCopiesTheSourceFirst) {
  test::TTransition t(200, 200);
  t.Frame->Canvas().Brush.Color = platform::clBlack;
  t.Frame->Canvas().FillRect(t.Rect());  // whatever the previous frame held
  t.Step(208, 10);
  EXPECT_TRUE(t.ShowsSource(2, 2));
  EXPECT_TRUE(t.ShowsTarget(100, 100));
}

// The frames of the grids and shapes, every Progress from 0 to 100 on small pictures, each
// frame drawn over the Source: one hash per code and picture, taken from the frames these
// effects drew when every cell's shape was united with the others one at a time. "Heart Wipe to
// Center" is fixed only on the even picture: on the odd ones its heart at the end of the
// transition reached far out of its box (HeartOfAReversedBoxStaysAtItsBox).
TEST(RegionEffects, GridAndShapeFramesKeepTheirPixels) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1}, {5, 5}, {3, 41}, {41, 3}, {24, 18}};
  struct Case {
    int code;
    uint64_t hashes[5];  // by size; 0: not fixed here
  };
  const Case cases[] = {
      {114,
       {0x63500250f4075f33ull, 0xf7948836d1c926e3ull, 0x07235b4f46bb1e4cull, 0x49c5bda02c3449c6ull,
        0x9a9874ed09b375b3ull}},
      {115,
       {0x9874e1b7b7ad0d41ull, 0x6c57081c5550b231ull, 0xcb9a17689fd64486ull, 0xa0c7b60a5d072a90ull,
        0xc05ba983b5c2cac3ull}},
      {116,
       {0x973e7d9eebbb2f9bull, 0xc0fd0948e6981b43ull, 0x1474cbcfde7be04cull, 0xcd542b6a1943f872ull,
        0x2fa5a869bd96d91bull}},
      {184,
       {0xfedcf89cbbb77e81ull, 0xbf806373f0fddf41ull, 0xa58cf71b32225262ull, 0x78b82b72ee94e6b4ull,
        0x8e10a64dda0bf595ull}},
      {196,
       {0x9874e1b7b7ad0d41ull, 0x816c37536ee7b581ull, 0xaf608da2e256cdb6ull, 0xca870a73f6365ba4ull,
        0xa84d557bb6ac2a8bull}},
      {197,
       {0xd38c592dc3629c59ull, 0x080bf28790707aedull, 0x0ea97cc4a925edc0ull, 0x6e5313e827ddc0eeull,
        0x2916924a72a5461bull}},
      {198,
       {0xd38c592dc3629c59ull, 0x080bf28790707aedull, 0x0ea97cc4a925edc0ull, 0x6e5313e827ddc0eeull,
        0xaf034b0704e8eac9ull}},
      {199,
       {0xd38c592dc3629c59ull, 0x080bf28790707aedull, 0x0ea97cc4a925edc0ull, 0x6e5313e827ddc0eeull,
        0x8573811633de0bd3ull}},
      {200,
       {0x851145b46176f953ull, 0x9b64811ee285ee8full, 0x116120009fc43f86ull, 0xa2135a9114b913f0ull,
        0x78681917b1e88741ull}},
      {201,
       {0xd38c592dc3629c59ull, 0x1e39463d94bc0f51ull, 0xd0b6cc08e012916eull, 0xe3fb368e880e75b2ull,
        0x0b42b4fdb332e2f5ull}},
      {202, {0, 0, 0, 0, 0xfd9114b20852a683ull}},
      {211,
       {0xcddb13ee03e97183ull, 0x4da13f4ff9e505d1ull, 0x578f5c549f9a9f6aull, 0x0f4809e5d7a1d6baull,
        0xdd07e09914291689ull}},
  };
  for (const Case& c : cases)
    for (size_t i = 0; i < std::size(sizes); ++i) {
      if (c.hashes[i] == 0) continue;
      test::TTransition t(sizes[i].width, sizes[i].height);
      uint64_t hash = 1469598103934665603ull;  // FNV-1a over the pixels of every frame
      for (int progress = 0; progress <= 100; ++progress) {
        t.Frame->Assign(*t.Source);
        t.Step(c.code - 1, progress);
        for (int y = 0; y < t.Frame->Height(); ++y) {
          const uint8_t* row = t.Frame->ScanLine(y);
          for (int k = 0; k < 3 * t.Frame->Width(); ++k) hash = (hash ^ row[k]) * 1099511628211ull;
        }
      }
      EXPECT_EQ(hash, c.hashes[i]) << "code " << c.code << " on " << sizes[i].width << " x "
                                   << sizes[i].height;
    }
}

// Every effect that reveals through a region, on small pictures of odd, even and long thin
// shapes, at every sixth Progress: one hash per code over all its frames, each drawn over the
// Source, taken from the frames drawn when polygons were made by the platform's own polygon
// regions and grids were united cell by cell. The random shapes seed from the Target's
// address and are checked against their cells' shapes instead (RandomShapesShowTheirCellsShapes);
// "Heart Wipe to Center" only on the even picture (HeartOfAReversedBoxStaysAtItsBox).
TEST(RegionEffects, EveryRegionEffectKeepsItsPixels) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1}, {5, 5}, {3, 41}, {41, 3}, {24, 18}};
  struct Case {
    int code;
    uint64_t hash;
  };
  const Case cases[] = {
      {77, 0x376fcd885d4f99e9ull},  {78, 0x51a3107c89419da1ull},  {79, 0x71de3f7e4d438e3full},
      {80, 0x2086b921a73e7ca1ull},  {81, 0x93c09b2ea7b2aba7ull},  {82, 0xc3d6e1025b86feb5ull},
      {83, 0xb29a59a6e27ff425ull},  {84, 0x78236c7131c12001ull},  {85, 0xa6f2add24086be57ull},
      {86, 0x8219e9c154c2d80full},  {87, 0xfb764e74859e4053ull},  {88, 0xf87de7a945ec8f2full},
      {89, 0x2d836824589a5967ull},  {90, 0x7308fb057929b01full},  {91, 0x71272707ba68fd3bull},
      {92, 0x097ae295ed35d707ull},  {93, 0x782fd9fff16eb74bull},  {94, 0x973a44cb2c283007ull},
      {95, 0x3c084e332586536dull},  {96, 0xd30198b1ccad47ddull},  {97, 0x050e4687c64fac39ull},
      {98, 0xea973200a1ddd019ull},  {99, 0xa1005966e56d47a3ull},  {100, 0x4eed054b68c83b81ull},
      {101, 0xa75974760698d2a9ull}, {102, 0xfca90848e13a2e01ull}, {103, 0xa943370c0f915637ull},
      {104, 0xb38f0ba352af535bull}, {105, 0x44fd19413071760dull}, {106, 0xefb4bdd112097c15ull},
      {107, 0x19310210f769ba87ull}, {108, 0x7b976bdf0723274bull}, {109, 0x0950c4b8c2590223ull},
      {110, 0x6649f1f13718d51full}, {111, 0x1456eba39388ff3full}, {112, 0x47b321a535fe7b3full},
      {113, 0x8571e3091b794657ull}, {114, 0x3346a3509dfcf125ull}, {115, 0xc15b5e333a0ce15full},
      {116, 0x8ef20a3d1477cf67ull}, {117, 0x2eda2d96d0a95a3bull}, {118, 0xdb85bd4f476082dfull},
      {119, 0x6ac7e9aed8c5400dull}, {120, 0x67904a3fd3130a49ull}, {121, 0x1944785dd9f62d89ull},
      {122, 0x1dfd0902bd3f8f95ull}, {123, 0x6e9c2a307b366ae1ull}, {124, 0x0e78082541b6aa85ull},
      {125, 0xfbc8fb94e95d491dull}, {126, 0x1db7a6482984ece1ull}, {127, 0x2dcc76ab8abec623ull},
      {128, 0xf52a397b8bf41f5dull}, {129, 0x7377b97f0c926d03ull}, {130, 0x8fef1e131f670353ull},
      {131, 0xa7248a145c0b4f8dull}, {132, 0xa102bc17c4b488bfull}, {133, 0x7a2c3672ccc907a7ull},
      {134, 0xbac16b4b44ab2309ull}, {135, 0x08d86fc684ada53bull}, {136, 0x503dc2e9138bac09ull},
      {137, 0x34209d26e257ca97ull}, {138, 0x83e764ac0d1fc5d7ull}, {139, 0x9ab34f5d83e2c36dull},
      {140, 0x3df291e9dcecb61dull}, {141, 0x902d86c35b2b8649ull}, {142, 0x9e5c7b0c7a0ba2cfull},
      {143, 0xa99395c5f8412d1dull}, {144, 0xa67099678beae8cbull}, {145, 0x8284258d488a18d1ull},
      {146, 0xf38643043efcd8cbull}, {147, 0xa431ee4a684a7013ull}, {148, 0x54d27f399eef329bull},
      {149, 0x90a1cb6a7ea70353ull}, {150, 0xf2fca6494ae67d07ull}, {159, 0xade2dd984c1529b7ull},
      {160, 0x365406b1aa28f027ull}, {161, 0x1669e47b5b8262efull}, {162, 0x95bfe8b6461207d7ull},
      {163, 0xf829d69de3ac4663ull}, {164, 0xb76046731e935977ull}, {165, 0xae4aa081f8bd4675ull},
      {166, 0xae4aa081f8bd4675ull}, {167, 0x96f9deeb23efff6dull}, {168, 0x323163030475cc8dull},
      {169, 0x84fbc2f78d685993ull}, {170, 0x75496724f0014f8dull}, {171, 0x392ed2cbb72f063dull},
      {172, 0x82a7eeb5f8b98fa9ull}, {173, 0xa00a0721d676ae21ull}, {174, 0x8d9e1ac494a6bfcfull},
      {175, 0xe47771cc457478cfull}, {176, 0x81f1345a9e9f6459ull}, {177, 0x9ae9d7a3b7818abbull},
      {178, 0xfb902a897e9189afull}, {179, 0xb678ab42f8790b97ull}, {180, 0x53ce84f946849265ull},
      {181, 0xda3892884cb89eafull}, {182, 0x215f185ba04302a9ull}, {183, 0x705ae425811e5b5dull},
      {184, 0x6060246562ae26e7ull}, {190, 0x50441a3aeb38b4efull}, {191, 0x62b7f43521916f8bull},
      {196, 0x9f88a61d81563d93ull}, {197, 0xb0e4bb263fa379efull}, {198, 0xef94069b00cb39efull},
      {199, 0xd44cc6703fc5cd2full}, {200, 0x1909010ee8680dcbull}, {201, 0x07c6ffe98905f957ull},
      {202, 0x9c1b1f71f7e9c459ull}, {203, 0x9b3c015731fe0839ull}, {204, 0x115a558df5787f35ull},
      {205, 0x390f17903bbe365full}, {206, 0xb081656bc63f33d9ull}, {207, 0x06caec7dd9115245ull},
      {208, 0x9e674eb03c9a2191ull}, {209, 0x29f0b6c315dfe2e7ull}, {210, 0x48c21836813fc3c9ull},
      {211, 0x73b90105779c3a45ull}, {212, 0x0f1b0d5b72b27dd1ull}, {213, 0x0fc33528814e04bdull},
      {214, 0x9b7ffa1127dd6ca3ull},
  };
  for (const Case& c : cases) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the pixels of every frame
    common::SetRandSeed(1);                  // the shreds and speckles draw from the generator
    for (const Size size : sizes) {
      if (c.code == 202 && size.width != 24) continue;
      test::TTransition t(size.width, size.height);
      for (int progress = 0; progress <= 102; progress += 6) {
        t.Frame->Assign(*t.Source);
        t.Step(c.code - 1, std::min(progress, 100));
        for (int y = 0; y < size.height; ++y) {
          const uint8_t* row = t.Frame->ScanLine(y);
          for (int k = 0; k < 3 * size.width; ++k) hash = (hash ^ row[k]) * 1099511628211ull;
        }
      }
    }
    EXPECT_EQ(hash, c.hash) << "code " << c.code;
  }
}

// At the end of "Heart Wipe to Center" on a picture of odd width or height the heart's box is
// given right to left (2 pixels wide): its tangent points must stay by the lobes. A radius of -1
// taken as 16 bits put them 65,535 pixels away, and the triangle between them covered a wedge of
// the frame (and tens of thousands of rows outside it, half a second a frame on a 1 x 1 picture)
// with the Source when the transition ended.
TEST(RegionEffects, HeartOfAReversedBoxStaysAtItsBox) {
  for (int side : {-2, -3, -8, -20}) {
    const PRegion heart = CreateShapeRegion(15, 10, 10, side, side);
    ASSERT_NE(heart, nullptr);
    const platform::TRect box = heart->BoundingBox();
    EXPECT_GE(box.Left, 10 + side - 2) << side;
    EXPECT_LE(box.Right, 10 + 2) << side;
    EXPECT_GE(box.Top, 10 + side - 2) << side;
    EXPECT_LE(box.Bottom, 10 + 2) << side;
  }
  platform::TPoint p;
  PolarPoint({10, 10}, -1, p, 90);
  EXPECT_EQ(p, (platform::TPoint{9, 10}));  // across the centre
  struct Case {
    int width, height, target;  // pixels showing the Target at Progress 100
  };
  for (const Case c : {Case{1, 1, 1}, Case{5, 5, 21}, Case{7, 9, 59}, Case{2, 3, 4}}) {
    test::TTransition t(c.width, c.height);
    t.Step(201, 100);
    EXPECT_EQ(test::Matching(*t.Frame, *t.Target), c.target) << c.width << " x " << c.height;
  }
}

// A frame's regions take a few rectangles a pixel of the picture at most, whatever its shape: a
// grid of cells united one cell at a time took the square of the cells (seconds a frame on a
// long thin picture), a heart with a wrapped radius tens of thousands of rows on 1 x 1.
TEST(RegionEffects, RegionWorkStaysWithinThePicture) {
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{1, 1}, Size{5, 5}, Size{6, 5}, Size{3, 400}, Size{400, 3}}) {
    test::TTransition t(size.width, size.height);
    const int64_t bound = 8 * int64_t(size.width + 2) * (size.height + 2);
    for (int row = 30; row < 214; ++row)
      for (int progress : {1, 50, 99, 100}) {
        rv::testing::TransitionRegionRects = 0;
        t.Step(row, progress);
        ASSERT_LE(rv::testing::TransitionRegionRects, bound)
            << "row " << row << " at " << progress << " on " << size.width << " x " << size.height;
      }
  }
}

// Turned about the centre of a long thin picture, rectangles and stars reach thousands of rows
// past it, and so does the circle a sweep is cut from: only the frame's rows are made, a few
// rectangles each.
TEST(RegionEffects, TurnedAndSweptRegionsStayInTheFrame) {
  test::TTransition t(1000, 2);
  for (int row : {138, 139, 142, 143, 144, 145, 168, 169})
    for (int progress : {10, 25, 40, 60, 90}) {
      rv::testing::TransitionRegionRects = 0;
      t.Step(row, progress);
      EXPECT_LE(rv::testing::TransitionRegionRects, 8) << row << " at " << progress;
    }
}

// On a long thin picture the shreds of the short side are thousands of alike strips and a grid's
// row thousands of copies: the strips are listed as one rectangle and the grid set out from its
// shape, so a frame takes a few rectangles, not one a pixel of the long side.
TEST(RegionEffects, LongThinShredsAndGridsTakeFewRectangles) {
  test::TTransition t(4000, 3);
  std::vector<int> rows;
  for (int row = 94; row <= 111; ++row) rows.push_back(row);                          // shredded
  for (int row : {112, 113, 114, 115, 195, 196, 197, 198, 199}) rows.push_back(row);  // expanding grids
  for (int row : rows)
    for (int progress : {30, 70, 100}) {
      rv::testing::TransitionRegionRects = 0;
      t.Step(row, progress);
      EXPECT_LE(rv::testing::TransitionRegionRects, 100) << row << " at " << progress;
    }
}
