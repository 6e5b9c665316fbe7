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
      for (int progress : {37, 80}) {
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
  const Size sizes[] = {{1, 1}, {2, 3}, {5, 5}, {6, 5}, {5, 6}, {3, 41}, {41, 3}, {24, 18}};
  struct Case {
    int code;
    uint64_t hashes[8];  // by size; 0: not fixed here
  };
  const Case cases[] = {
      {114,
       {0x63500250f4075f33ull, 0x32b6b093dacd6f7eull, 0xf7948836d1c926e3ull, 0x4f2c86bdc2807824ull,
        0x152cc92361647deaull, 0x07235b4f46bb1e4cull, 0x49c5bda02c3449c6ull, 0x9a9874ed09b375b3ull}},
      {115,
       {0x9874e1b7b7ad0d41ull, 0x40662ffdc695557eull, 0x6c57081c5550b231ull, 0x06179079796eb93cull,
        0x9ce7876d3722e422ull, 0xcb9a17689fd64486ull, 0xa0c7b60a5d072a90ull, 0xc05ba983b5c2cac3ull}},
      {116,
       {0x973e7d9eebbb2f9bull, 0x3c0012d5877fac8eull, 0xc0fd0948e6981b43ull, 0x7d61b8fd4d918938ull,
        0x992d92d382f7c176ull, 0x1474cbcfde7be04cull, 0xcd542b6a1943f872ull, 0x2fa5a869bd96d91bull}},
      {184,
       {0xfedcf89cbbb77e81ull, 0x6fb671f3ecf1febcull, 0xbf806373f0fddf41ull, 0xcfe734a3c91c59f2ull,
        0x86c30af5cc13ee04ull, 0xa58cf71b32225262ull, 0x78b82b72ee94e6b4ull, 0x8e10a64dda0bf595ull}},
      {196,
       {0x9874e1b7b7ad0d41ull, 0x797549ae17a33a9eull, 0x816c37536ee7b581ull, 0x52e4628ce6c1002cull,
        0xdb2f3dec30f641f6ull, 0xaf608da2e256cdb6ull, 0xca870a73f6365ba4ull, 0xa84d557bb6ac2a8bull}},
      {197,
       {0xd38c592dc3629c59ull, 0x26297ce6433d09aaull, 0x080bf28790707aedull, 0xd7cb855f889aa782ull,
        0x80c9bdc05cf05bd4ull, 0x0ea97cc4a925edc0ull, 0x6e5313e827ddc0eeull, 0x2916924a72a5461bull}},
      {198,
       {0xd38c592dc3629c59ull, 0x26297ce6433d09aaull, 0x080bf28790707aedull, 0xd7cb855f889aa782ull,
        0x80c9bdc05cf05bd4ull, 0x0ea97cc4a925edc0ull, 0x6e5313e827ddc0eeull, 0xaf034b0704e8eac9ull}},
      {199,
       {0xd38c592dc3629c59ull, 0x26297ce6433d09aaull, 0x080bf28790707aedull, 0xd7cb855f889aa782ull,
        0x80c9bdc05cf05bd4ull, 0x0ea97cc4a925edc0ull, 0x6e5313e827ddc0eeull, 0x8573811633de0bd3ull}},
      {200,
       {0x851145b46176f953ull, 0x346d7db87d553bf6ull, 0x9b64811ee285ee8full, 0x64412158681418deull,
        0xbf57d0ef51b19d80ull, 0x116120009fc43f86ull, 0xa2135a9114b913f0ull, 0x78681917b1e88741ull}},
      {201,
       {0xd38c592dc3629c59ull, 0xb096ee5b9d3fb37aull, 0x1e39463d94bc0f51ull, 0xb63a5bdc6c77a234ull,
        0x4278ca3c8807f59cull, 0xd0b6cc08e012916eull, 0xe3fb368e880e75b2ull, 0x0b42b4fdb332e2f5ull}},
      {202, {0, 0, 0, 0, 0, 0, 0, 0xfd9114b20852a683ull}},
      {211,
       {0xcddb13ee03e97183ull, 0x8187bebb5b178a62ull, 0x4da13f4ff9e505d1ull, 0x9358fc47dcc5eb6cull,
        0xdcb0fe5660547116ull, 0x578f5c549f9a9f6aull, 0x0f4809e5d7a1d6baull, 0xdd07e09914291689ull}},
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
// shapes, at every third Progress: one hash per code over all its frames, each drawn over the
// Source, taken from the frames drawn when polygons were made by the platform's own polygon
// regions and grids were united cell by cell. The random shapes seed from the Target's
// address and are checked against their cells' shapes instead (RandomShapesShowTheirCellsShapes);
// "Heart Wipe to Center" only on the even picture (HeartOfAReversedBoxStaysAtItsBox).
TEST(RegionEffects, EveryRegionEffectKeepsItsPixels) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1}, {2, 3}, {5, 5}, {6, 5}, {3, 41}, {41, 3}, {24, 18}};
  struct Case {
    int code;
    uint64_t hash;
  };
  const Case cases[] = {
      {77, 0xaef92d9fc2a449ddull},  {78, 0x4685daa5d9914c6dull},  {79, 0x54b04e95262262e9ull},
      {80, 0x09d7d54a8b77d6e5ull},  {81, 0x14964464cf61e1b5ull},  {82, 0xccf55ec581a95bc7ull},
      {83, 0x1a9db244dbfd90a9ull},  {84, 0x26ef93ce4f815b4full},  {85, 0x27eb3b1b5baba7afull},
      {86, 0x7520cde51cab1afbull},  {87, 0xcf3d609c6b9c7d5bull},  {88, 0x7043f8aad511dd8bull},
      {89, 0x6ab8731621dc9787ull},  {90, 0x9e1fce6a0a53a663ull},  {91, 0x47f18b9469aeec77ull},
      {92, 0xf698faaa1dc03abfull},  {93, 0xf74d476e8952b777ull},  {94, 0xc8b1ac5e755ac79bull},
      {95, 0xb104c34bff63cc9bull},  {96, 0x63b09adc22d971a3ull},  {97, 0x90bee735264d5f03ull},
      {98, 0xdc845e44e33c827bull},  {99, 0xbf8d276520ca4c19ull},  {100, 0xd5b7986fd6f8e66full},
      {101, 0xe620dde4690b7261ull}, {102, 0xdbb13b84db481b25ull}, {103, 0x03ae4ac9b8d25513ull},
      {104, 0x8587e16f1312dc41ull}, {105, 0xfa5fb54ec60f90dfull}, {106, 0x7a7f76dafea22989ull},
      {107, 0x0fe001b5c78f2a53ull}, {108, 0xde6be39e6d35f0c9ull}, {109, 0x047d07a07a62c183ull},
      {110, 0x5602cbba9b6ca05bull}, {111, 0xd9da33a12334051bull}, {112, 0x89d283e179ae7523ull},
      {113, 0x49309cf4caeae6ffull}, {114, 0x2380221326fedf6full}, {115, 0xb9617ea72d1bce63ull},
      {116, 0x775d5bc83abae2d7ull}, {117, 0x1f42099b8f3b479full}, {118, 0x684965d82abe539bull},
      {119, 0x163f16270363e321ull}, {120, 0xbe33b868e9115b5dull}, {121, 0x2713dbda3be8b169ull},
      {122, 0x76ec038325d12e85ull}, {123, 0xb962690c431246b1ull}, {124, 0xe2f74841e81d309dull},
      {125, 0x75c883e8b355c159ull}, {126, 0x641d7c45814e0365ull}, {127, 0xcabe570ba03c9e45ull},
      {128, 0x9f0f518d0686c91full}, {129, 0x3199c64f9d57c1b3ull}, {130, 0xfe59984dcb6f943dull},
      {131, 0xb8376cd6742d7e85ull}, {132, 0x56e0494d59cc0209ull}, {133, 0xdf5c74f686f59805ull},
      {134, 0x71099bdba20dacbfull}, {135, 0x927dcdc5b5761947ull}, {136, 0x453133ce137b16a3ull},
      {137, 0xe5339d0b296cfcebull}, {138, 0x31a10db71be8962full}, {139, 0x813d8d784bd20143ull},
      {140, 0x545a27afdaaf4d33ull}, {141, 0x45005d529e3c6f0dull}, {142, 0xf5db354f8ae56355ull},
      {143, 0x1b8bec9769a7dfdbull}, {144, 0x88ceee03b5da6d47ull}, {145, 0xc66d003a8f404e53ull},
      {146, 0xe6886487081d95edull}, {147, 0x2181e4e18fc2d5c9ull}, {148, 0x2af85ee7786d2921ull},
      {149, 0x7b534989a33bfb41ull}, {150, 0x8e3d1ecb220ad289ull}, {159, 0x061191fc6213dedfull},
      {160, 0xd300ac7164a6369full}, {161, 0xa3c4bded6f7069c7ull}, {162, 0x148907ff029151e3ull},
      {163, 0x0a9e5e9fe3da72fbull}, {164, 0xc5fb3d09469eb283ull}, {165, 0x32196dd9d629eb0bull},
      {166, 0x32196dd9d629eb0bull}, {167, 0xafed4a21af83b42bull}, {168, 0xb47290a2a930401bull},
      {169, 0x466eaf2e69484bc9ull}, {170, 0x65df2a53bb55c965ull}, {171, 0xa263544cfcc21ee9ull},
      {172, 0x5b29789bcda4006full}, {173, 0xfad106a68c173563ull}, {174, 0xf271fa5592c80aa1ull},
      {175, 0x96e2878e9bc254c5ull}, {176, 0x4a0b43a05254a8ddull}, {177, 0x539a7838fe94bd1full},
      {178, 0xb3504a4beae1dec3ull}, {179, 0x96fcb90ae0a37267ull}, {180, 0x692ab6a5115b1b3bull},
      {181, 0x9d91d7e56409716dull}, {182, 0x8804ba4ab59917a7ull}, {183, 0x303592bd7341ef3full},
      {184, 0x00fd1b3ea2e8c485ull}, {190, 0xb3bc4c05516ac963ull}, {191, 0x519c356f7aa9bd01ull},
      {196, 0x9b3ace6741f25b5bull}, {197, 0x20f1cfeffebace31ull}, {198, 0x5f32b9fd24e281a3ull},
      {199, 0x8d6ed9057c6a3611ull}, {200, 0xc2935a37dd163d6full}, {201, 0x60e14b290ef57a05ull},
      {202, 0x3d7bb36bdd097413ull}, {203, 0xad869a2907fbe939ull}, {204, 0x0975480c5d5a80ebull},
      {205, 0x3aaa28de928d9b85ull}, {206, 0xea753f64aa700e4full}, {207, 0xc6f46d5446a4adffull},
      {208, 0xdf1d1ab719c8bad7ull}, {209, 0xb7a07464714b7de1ull}, {210, 0x4d3fa34965fa4195ull},
      {211, 0x0594766a4ba0c9e3ull}, {212, 0x78b1cf3f29ec8f79ull}, {213, 0x2e32fc2fd5b32631ull},
      {214, 0x3d6e3d0996d7f449ull},
  };
  for (const Case& c : cases) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the pixels of every frame
    common::SetRandSeed(1);                  // the shreds and speckles draw from the generator
    for (const Size size : sizes) {
      if (c.code == 202 && size.width != 24) continue;
      test::TTransition t(size.width, size.height);
      for (int progress = 0; progress <= 102; progress += 3) {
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
      for (int progress : {0, 1, 13, 50, 77, 99, 100}) {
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
