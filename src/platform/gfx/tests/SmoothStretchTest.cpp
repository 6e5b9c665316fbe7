// The canvas's smooth (half-tone) stretch between 24-bit bitmaps works its rows out itself; its
// pixels must be the painter's, byte for byte, wherever it takes the copy.
#include <gtest/gtest.h>

#include <QPainter>
#include <random>
#include <vector>

#include "TestBitmaps.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Region.h"
#include "platform/gfx/SmoothStretch.h"

using namespace platform;

namespace {

struct TStretchCase {
  int sourceWidth, sourceHeight;  // the source bitmap
  TRect src;                      // may reach past the source, or run backwards to mirror
  int width, height;              // the frame
  TRect dest;                     // may reach past the frame, or run backwards to mirror
  std::vector<TRect> clip;        // none: no clip
  bool ontoItself;                // the frame is its own source (its size then)
};

// The painter's own stretch, as the canvas drew it before: the part of the source inside the
// bitmap copied out (mirrored where the rectangles ask), drawn smoothly in source mode into the
// destination shrunk with it.
void PainterStretch(TBitmap& frame, const TBitmap& source, const TStretchCase& c) {
  const TRect d = c.dest.Normalized(), s = c.src.Normalized();
  const bool mirrorX = (c.dest.Width() < 0) != (c.src.Width() < 0);
  const bool mirrorY = (c.dest.Height() < 0) != (c.src.Height() < 0);
  const QRect sq(s.Left, s.Top, s.Width(), s.Height());
  const QRect inside = sq.intersected(QRect(0, 0, source.Width(), source.Height()));
  ASSERT_FALSE(inside.isEmpty());
  const double kx = double(d.Width()) / sq.width(), ky = double(d.Height()) / sq.height();
  const double l = mirrorX ? sq.right() - inside.right() : inside.left() - sq.left();
  const double t = mirrorY ? sq.bottom() - inside.bottom() : inside.top() - sq.top();
  const QRectF target(d.Left + l * kx, d.Top + t * ky, inside.width() * kx, inside.height() * ky);
  const QImage image = source.Image().copy(inside).mirrored(mirrorX, mirrorY);
  QImage pixels = frame.Image();
  QPainter p(&pixels);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  if (!c.clip.empty()) p.setClipRegion(TRegion::FromRects(c.clip).Region());
  p.drawImage(target, image, QRectF(0, 0, image.width(), image.height()));
}

// The case through the canvas and through the painter on two equal frames; the bytes compared.
void ExpectPainterPixels(const TStretchCase& c, const std::string& name) {
  TBitmap source(c.sourceWidth, c.sourceHeight, pf24bit), frame(c.width, c.height, pf24bit), before;
  test::FillNoise(source, 5);
  test::FillNoise(frame, 9);
  before.Assign(frame);
  TBitmap reference;
  reference.Assign(frame);
  frame.Canvas().StretchMode = smHalftone;
  const TRegion clip = TRegion::FromRects(c.clip);
  if (!c.clip.empty()) frame.Canvas().SetClipRegion(&clip);
  frame.Canvas().CopyRect(c.dest, (c.ontoItself ? frame : source).Canvas(), c.src);
  frame.Canvas().SetClipRegion(nullptr);
  // Onto itself, the painter's copy of the source is the frame as it was.
  PainterStretch(reference, c.ontoItself ? before : source, c);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      ASSERT_EQ(frame.PixelColor(x, y), reference.PixelColor(x, y)) << name << " at " << x << "," << y;
}

void ForBothRowPasses(const std::function<void()>& run) {
  for (bool wide : {true, false}) {
    platform::testing::SmoothStretchWide = wide;
    run();
  }
  platform::testing::SmoothStretchWide = true;
}

}  // namespace

TEST(SmoothStretch, ThePaintersPixelsInEveryKindOfCopy) {
  const std::vector<std::pair<std::string, TStretchCase>> cases = {
      {"enlarged", {5, 4, {0, 0, 5, 4}, 30, 20, {1, 2, 27, 19}, {}, false}},
      {"reduced", {40, 30, {0, 0, 40, 30}, 20, 20, {2, 1, 15, 12}, {}, false}},
      {"one axis", {12, 3, {0, 0, 12, 3}, 20, 9, {0, 0, 12, 8}, {}, false}},
      {"mirrored both ways", {9, 7, {0, 0, 9, 7}, 25, 25, {22, 20, 3, 1}, {}, false}},
      {"source reversed", {9, 7, {9, 0, 0, 7}, 25, 25, {2, 2, 20, 11}, {}, false}},
      {"source past its bitmap", {9, 7, {-3, -2, 11, 10}, 25, 25, {0, 0, 23, 19}, {}, false}},
      {"destination past the frame", {9, 7, {0, 0, 9, 7}, 20, 15, {-13, -4, 31, 22}, {}, false}},
      {"clipped",
       {9, 7, {0, 0, 9, 7}, 30, 20, {0, 0, 30, 20}, {{1, 1, 5, 19}, {7, 3, 29, 4}, {3, 8, 17, 12}}, false}},
      {"squeezed onto itself", {30, 10, {0, 0, 30, 10}, 30, 10, {6, 0, 30, 10}, {}, true}},
      {"onto itself, clipped",
       {30, 10, {0, 0, 30, 10}, 30, 10, {0, 2, 30, 7}, {{0, 0, 9, 10}, {12, 0, 30, 5}}, true}},
      // Runs longer than 2,048 pixels, one from the clip's own left edge: the positions start
      // afresh every 2,048 pixels of each run.
      {"long runs", {40, 3, {0, 0, 40, 3}, 2300, 4, {-5, 0, 2295, 4}, {}, false}},
      {"long clipped runs",
       {40, 3, {0, 0, 40, 3}, 2300, 4, {-5, 0, 2295, 4}, {{0, 0, 2300, 1}, {101, 1, 2250, 4}}, false}},
      // Double-precision positions: scaled by 256 or more, by 1/100 or less, or shifted far.
      {"scaled up 800 times", {3, 2, {0, 0, 3, 2}, 2300, 3, {-20, 0, 2380, 3}, {}, false}},
      {"scaled up 300 times down", {2, 3, {0, 0, 2, 3}, 3, 900, {0, -50, 3, 850}, {}, false}},
      {"scaled down 150 times", {3000, 2, {0, 0, 3000, 2}, 30, 3, {1, 0, 21, 3}, {}, false}},
      {"shifted far", {12000, 2, {0, 0, 12000, 2}, 40, 3, {-11000, 0, 40, 3}, {}, false}},
      {"shifted far, long runs", {12000, 2, {0, 0, 12000, 2}, 2200, 3, {-12000, 0, 2200, 3}, {}, false}},
  };
  ForBothRowPasses([&] {
    for (const auto& [name, c] : cases) ExpectPainterPixels(c, name);
  });
}

TEST(SmoothStretch, ThePaintersPixelsForAnyRectangles) {
  std::mt19937 rng(11);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  ForBothRowPasses([&] {
    for (int round = 0; round < 80; ++round) {
      TStretchCase c{pick(1, 14), pick(1, 14), {}, pick(1, 40), pick(1, 30), {}, {}, false};
      const int sl = pick(-3, c.sourceWidth - 1), st = pick(-3, c.sourceHeight - 1);
      c.src = {sl, st, pick(std::max(sl + 1, 1), c.sourceWidth + 3),
               pick(std::max(st + 1, 1), c.sourceHeight + 3)};
      const int dl = pick(-10, c.width), dt = pick(-10, c.height);
      c.dest = {dl, dt, dl + pick(1, 60), dt + pick(1, 45)};
      if (pick(0, 3) == 0) std::swap(c.dest.Left, c.dest.Right);
      if (pick(0, 3) == 0) std::swap(c.dest.Top, c.dest.Bottom);
      if (pick(0, 2) == 0)
        for (int k = pick(1, 6); k > 0; --k) {
          const int x = pick(0, c.width - 1), y = pick(0, c.height - 1);
          c.clip.push_back({x, y, x + pick(1, 20), y + pick(1, 8)});
        }
      if (c.src.Width() == c.dest.Normalized().Width() && c.src.Height() == c.dest.Normalized().Height())
        continue;
      ExpectPainterPixels(c, "round " + std::to_string(round));
    }
  });
}
