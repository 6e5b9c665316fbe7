// EMF playback checked by pixels: files written by libUEMF's writer, each with known geometry,
// drawn at their own size (a device pixel is a pixel of the picture) over white.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "rastova/io/metafile/tests/MetafileTestTools.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::metatest {
namespace {

// A figure drawn with a red brush and no pen unless the case selects otherwise.
struct EmfCase {
  // Label streamed into every failure message of the case, so a failing check names its figure.
  const char* what;
  // Writes the case's records into a writer made for it alone; the loop calls it before Finish, so
  // what it selects applies to this case only.
  std::function<void(TEmfWriter&)> draw;
  // Picture points and the exact colour each must have; most sit a pixel or two inside or outside
  // an edge, so a figure placed one pixel off fails.
  std::vector<std::pair<QPoint, QRgb>> expect;
};

// Creates a new solid red brush through the writer and selects it, then selects the stock null pen
// so no outline is drawn around the fill; a case that wants a stroke or another brush selects it
// afterwards.
void RedFillNoPen(TEmfWriter& w) {
  w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0)));
  w.Select(U_NULL_PEN);
}

// White in the expectations is the untouched background, which the figure must not reach.
TEST(EmfPlayer, FiguresWhereTheyShouldBe) {
  const EmfCase cases[] = {
      {"filled rectangle",
       [](TEmfWriter& w) {
         RedFillNoPen(w);
         // For the box 10,10 to 50,30 the checks sit just inside two corners and two pixels
         // outside each side: x 8 and 52 at y 20, and y 8 and 32 at x 30.
         w.Add(U_EMRRECTANGLE_set(Rc(10, 10, 50, 30)));
       },
       {{{11, 11}, kRed},
        {{47, 27}, kRed},
        {{8, 20}, kWhite},
        {{52, 20}, kWhite},
        {{30, 8}, kWhite},
        {{30, 32}, kWhite}}},
      {"ellipse",
       [](TEmfWriter& w) {
         RedFillNoPen(w);
         // The ellipse's box is 10..90 by 10..50, so its centre is (50,30) and (12,30) lies just
         // inside its left end, while the box corners (12,12) and (88,48) lie outside the curve.
         w.Add(U_EMRELLIPSE_set(Rc(10, 10, 90, 50)));
       },
       {{{50, 30}, kRed}, {{12, 30}, kRed}, {{12, 12}, kWhite}, {{88, 48}, kWhite}}},
      {"rounded rectangle",
       [](TEmfWriter& w) {
         RedFillNoPen(w);
         // Corners are rounded by a 40 by 40 ellipse, a radius of 20: (50,11) lies on the straight
         // top edge and is filled, while (11,11) lies in the cut-away corner.
         w.Add(U_EMRROUNDRECT_set(Rc(10, 10, 90, 50), sizel_set(40, 40)));
       },
       {{{50, 30}, kRed}, {{50, 11}, kRed}, {{11, 11}, kWhite}, {{88, 48}, kWhite}}},
      {"pie, a quarter counter-clockwise from three o'clock",
       [](TEmfWriter& w) {
         RedFillNoPen(w);
         // The radials run from the centre (50,30) to (90,30), three o'clock, and to (50,10),
         // twelve o'clock with y growing down; the default counter-clockwise direction takes the
         // upper right quarter, so only (70,22) is red.
         w.Add(U_EMRPIE_set(Rc(10, 10, 90, 50), Pt(90, 30), Pt(50, 10)));
       },
       {{{70, 22}, kRed}, {{30, 22}, kWhite}, {{70, 38}, kWhite}, {{30, 38}, kWhite}}},
      {"pie, clockwise",
       [](TEmfWriter& w) {
         RedFillNoPen(w);
         // Clockwise from three o'clock, the same radials sweep down, left and up to twelve: three
         // quarters, the complement of the case above, so every expected colour is inverted.
         w.Add(U_EMRSETARCDIRECTION_set(U_AD_CLOCKWISE));
         w.Add(U_EMRPIE_set(Rc(10, 10, 90, 50), Pt(90, 30), Pt(50, 10)));
       },
       {{{70, 22}, kWhite}, {{30, 22}, kRed}, {{70, 38}, kRed}, {{30, 38}, kRed}}},
      {"chord",
       [](TEmfWriter& w) {
         RedFillNoPen(w);
         // Counter-clockwise from (90,30) to (10,30) runs over the top, and the chord closes it
         // along y = 30: the upper half is filled and the lower half stays white.
         w.Add(U_EMRCHORD_set(Rc(10, 10, 90, 50), Pt(90, 30), Pt(10, 30)));
       },
       {{{50, 20}, kRed}, {{50, 40}, kWhite}}},
      {"triangle of 16-bit points",
       [](TEmfWriter& w) {
         RedFillNoPen(w);
         // Apex at (50,10) and base along y = 50: (50,40) is inside, while (15,15) and (85,15) lie
         // outside the two slanted sides.
         const U_POINT16 p[] = {Pt16(10, 50), Pt16(50, 10), Pt16(90, 50)};
         w.Add(U_EMRPOLYGON16_set(U_RCL_DEF, 3, p));
       },
       {{{50, 40}, kRed}, {{15, 15}, kWhite}, {{85, 15}, kWhite}}},
      {"poly-polygon, alternate fill leaves the inner square",
       [](TEmfWriter& w) {
         RedFillNoPen(w);
         // An outer rectangle 10,5 to 90,55 and an inner one 30,20 to 70,40. Under the default
         // alternate rule, a row through the inner one crosses four edges, so its inside is a
         // hole: (50,30) stays white while (20,30) is red.
         const U_POINTL p[] = {Pt(10, 5),  Pt(90, 5),  Pt(90, 55), Pt(10, 55),
                               Pt(30, 20), Pt(70, 20), Pt(70, 40), Pt(30, 40)};
         const uint32_t counts[] = {4, 4};
         w.Add(U_EMRPOLYPOLYGON_set(U_RCL_DEF, 2, counts, 8, p));
       },
       {{{20, 30}, kRed}, {{50, 30}, kWhite}}},
      {"poly-polygon, winding fill fills it",
       [](TEmfWriter& w) {
         RedFillNoPen(w);
         // Both rectangles run the same way round, so inside the inner one the winding number is 2
         // and the winding rule fills it. The same geometry in 16-bit points also checks that
         // record type.
         w.Add(U_EMRSETPOLYFILLMODE_set(U_WINDING));
         const U_POINT16 p[] = {Pt16(10, 5),  Pt16(90, 5),  Pt16(90, 55), Pt16(10, 55),
                                Pt16(30, 20), Pt16(70, 20), Pt16(70, 40), Pt16(30, 40)};
         const uint32_t counts[] = {4, 4};
         w.Add(U_EMRPOLYPOLYGON16_set(U_RCL_DEF, 2, counts, 8, p));
       },
       {{{20, 30}, kRed}, {{50, 30}, kRed}}},
      {"pixel",
       [](TEmfWriter& w) { w.Add(U_EMRSETPIXELV_set(Pt(7, 9), Rgb(0, 0, 255))); },
       {{{7, 9}, kBlue}, {{8, 9}, kWhite}, {{7, 10}, kWhite}}},
      {"stock brush",
       [](TEmfWriter& w) {
         // Select returns the writer, so the stock black brush and the null pen are chained; no
         // object is created for either.
         w.Select(U_BLACK_BRUSH).Select(U_NULL_PEN);
         w.Add(U_EMRRECTANGLE_set(Rc(10, 10, 50, 30)));
       },
       {{{30, 20}, kBlack}, {{60, 20}, kWhite}}},
      {"saved state restored",
       [](TEmfWriter& w) {
         RedFillNoPen(w);
         // The red brush is part of the saved state; blue is selected after the save, and
         // restoring the latest save (-1) brings red back, so the rectangle must be red.
         w.Add(U_EMRSAVEDC_set());
         w.Select(w.Brush(U_BS_SOLID, Rgb(0, 0, 255)));
         w.Add(U_EMRRESTOREDC_set(-1));
         w.Add(U_EMRRECTANGLE_set(Rc(10, 10, 50, 30)));
       },
       {{{30, 20}, kRed}}},
      {"a deleted brush is not selected again",
       [](TEmfWriter& w) {
         RedFillNoPen(w);
         // The blue brush is deleted before the select record names its handle, so that select has
         // to be ignored and the red brush stays current.
         const uint32_t blue = w.Brush(U_BS_SOLID, Rgb(0, 0, 255));
         w.Delete(blue);
         w.Add(U_EMRSELECTOBJECT_set(blue));
         w.Add(U_EMRRECTANGLE_set(Rc(10, 10, 50, 30)));
       },
       {{{30, 20}, kRed}}},
      {"path filled",
       [](TEmfWriter& w) {
         RedFillNoPen(w);
         // The same triangle as the 16-bit polygon case, built as a closed path and filled, so the
         // same points are checked.
         w.Add(U_EMRBEGINPATH_set());
         w.Add(U_EMRMOVETOEX_set(Pt(10, 50)));
         w.Add(U_EMRLINETO_set(Pt(50, 10)));
         w.Add(U_EMRLINETO_set(Pt(90, 50)));
         w.Add(U_EMRCLOSEFIGURE_set());
         w.Add(U_EMRENDPATH_set());
         w.Add(U_EMRFILLPATH_set(U_RCL_DEF));
       },
       {{{50, 40}, kRed}, {{15, 15}, kWhite}}},
      {"path of Bézier curves stroked",
       [](TEmfWriter& w) {
         // A 3-pixel blue pen with all four Bézier points on y = 30 strokes a straight line:
         // (50,30) lies on it, and (50,26), four rows above, lies beyond its half-width.
         w.Select(w.Pen(U_PS_SOLID, 3, Rgb(0, 0, 255)));
         const U_POINTL p[] = {Pt(10, 30), Pt(30, 30), Pt(70, 30), Pt(90, 30)};
         w.Add(U_EMRBEGINPATH_set());
         w.Add(U_EMRPOLYBEZIER_set(U_RCL_DEF, 4, p));
         w.Add(U_EMRENDPATH_set());
         w.Add(U_EMRSTROKEPATH_set(U_RCL_DEF));
       },
       {{{50, 30}, kBlue}, {{50, 26}, kWhite}}},
      {"EMF+ records beside the EMF records",
       [](TEmfWriter& w) {
         // An EMF+ header record in a comment; the EMF rectangle beside it draws.
         const char plus[] = {'E', 'M',  'F',        '+',        1, 0x40, 1, 0, 28, 0, 0, 0, 16, 0, 0, 0,
                              2,   0x10, (char)0xC0, (char)0xDB, 1, 0,    0, 0, 96, 0, 0, 0, 96, 0, 0, 0};
         // The comment record comes before the brush and the rectangle; the expected red shows
         // that the EMF records beside the EMF+ data are still played.
         w.Add(U_EMRCOMMENT_set(sizeof(plus), plus));
         RedFillNoPen(w);
         w.Add(U_EMRRECTANGLE_set(Rc(10, 10, 50, 30)));
       },
       {{{30, 20}, kRed}}},
  };
  // Each case gets its own 100 by 60 writer, so no selection or mode leaks between cases; a null
  // image fails the ASSERT, which leaves the whole test and skips the later cases.
  for (const EmfCase& c : cases) {
    TEmfWriter w(100, 60);
    c.draw(w);
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull()) << c.what;
    for (const auto& [p, color] : c.expect)
      EXPECT_EQ(At(image, p.x(), p.y()), color) << c.what << " at " << p.x() << "," << p.y();
  }
}

// A horizontal blue line at y = 30 from x 10 to 90; column 50 is counted over every row, so the
// blue count is the line's thickness. A width of 0 draws one pixel, the same as a width of 1.
TEST(EmfPlayer, PenLinesHaveTheirWidth) {
  const struct {
    int32_t width;
    int expected;  // blue pixels across the line
  } cases[] = {{0, 1}, {1, 1}, {5, 5}, {12, 12}};
  for (const auto& c : cases) {
    TEmfWriter w(100, 60);
    w.Select(w.Pen(U_PS_SOLID, c.width, Rgb(0, 0, 255)));
    w.Add(U_EMRMOVETOEX_set(Pt(10, 30)));
    w.Add(U_EMRLINETO_set(Pt(90, 30)));
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(CountInColumn(image, 50, 0, 59, kBlue), c.expected) << "width " << c.width;
    EXPECT_EQ(At(image, 50, 30), kBlue) << "width " << c.width;
  }
  // A pen wider than Qt's pens go (2^16), in units of a ten-thousandth of a pixel: 7 pixels.
  {
    TEmfWriter w(100, 60);
    // Anisotropic mapping of 1,000,000 window units onto 100 viewport pixels makes 10,000 units
    // one pixel: the 70000-unit pen is 7 pixels wide, y 300000 maps to row 30, and x
    // 100000..900000 maps to 10..90.
    w.Add(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC));
    w.Add(U_EMRSETWINDOWEXTEX_set(sizel_set(1000000, 1000000)));
    w.Add(U_EMRSETVIEWPORTEXTEX_set(sizel_set(100, 100)));
    w.Select(w.Pen(U_PS_SOLID, 70000, Rgb(0, 0, 255)));
    w.Add(U_EMRMOVETOEX_set(Pt(100000, 300000)));
    w.Add(U_EMRLINETO_set(Pt(900000, 300000)));
    EXPECT_EQ(CountInColumn(Render(w.Finish()), 50, 0, 59, kBlue), 7);
  }
  // A polyline of 32-bit points, a wide pen.
  TEmfWriter w(100, 60);
  // Column 50 crosses only the top segment at y = 10, giving the pen's 4 pixels. (90,30) lies on
  // the vertical segment, and (50,30) stays white because a polyline is neither closed nor filled.
  w.Select(w.Pen(U_PS_SOLID, 4, Rgb(0, 0, 255)));
  const U_POINTL p[] = {Pt(10, 10), Pt(90, 10), Pt(90, 50)};
  w.Add(U_EMRPOLYLINE_set(U_RCL_DEF, 3, p));
  const QImage image = Render(w.Finish());
  EXPECT_EQ(CountInColumn(image, 50, 0, 59, kBlue), 4);
  EXPECT_EQ(At(image, 90, 30), kBlue);
  EXPECT_EQ(At(image, 50, 30), kWhite);
}

// Counts the pixels of row y, across the full width, that equal color exactly.
int CountInRow(const QImage& image, int y, QRgb color) {
  int n = 0;
  for (int x = 0; x < image.width(); ++x) n += At(image, x, y) == color;
  return n;
}

// The lengths of the runs of blue and of other colours along the row of the picture with the most
// blue, from its first blue pixel to its last, starting with blue.
std::vector<int> RunsAlongTheLine(const QImage& image) {
  // Starts at row 0 and replaces it only on a strictly larger blue count, so among equally blue
  // rows the topmost wins.
  int row = 0;
  for (int y = 1; y < image.height(); ++y)
    if (CountInRow(image, y, kBlue) > CountInRow(image, row, kBlue)) row = y;
  // Narrows the range to the row's first and last blue pixels, so the run at index 0 is a blue
  // one.
  int first = 0, last = image.width() - 1;
  while (first < last && At(image, first, row) != kBlue) ++first;
  while (last > first && At(image, last, row) != kBlue) --last;
  std::vector<int> runs;
  for (int x = first; x <= last; ++x) {
    const bool on = At(image, x, row) == kBlue;
    // Run 0 is blue, so an odd number of runs means the last run is blue; a pixel whose state
    // differs from it opens a new run. Example: blue, blue, white, blue gives 2, 1, 1.
    if (runs.empty() || on != (runs.size() % 2 == 1)) runs.push_back(0);
    ++runs.back();
  }
  return runs;
}

// Rendering at 100 by 20 scales everything by a quarter: a geometric dash of 40 units covers 10
// pixels, a gap of 20 covers 5, and the single entry 24 serves as both dash and gap, 6 pixels
// each.
TEST(EmfPlayer, ThinPensKeepTheirDashes) {
  // A line across a picture of 400 x 80 drawn at a quarter of its size, where a geometric pen of 4
  // units is a pixel wide: its own dashes are scaled with it, a cosmetic pen's stay in pixels (the
  // window system's dash of 18 and gap of 6 for PS_DASH), and an odd pattern is repeated, its
  // second round's dashes where the first round's gaps were. Stroked, and widened into a path
  // (WIDENPATH) that is then filled: the outline of the same dashes, a pixel wide.
  const struct {
    const char* what;
    uint32_t style;
    uint32_t width;
    // Dash and gap lengths for a user style: logical units for geometric pens, pixels for cosmetic
    // ones. It is empty for PS_DASH, whose lengths come from the style.
    std::vector<uint32_t> dashes;
    std::vector<int> cycle;  // pixels of each dash and gap drawn, in turn
  } cases[] = {
      {"a geometric pen's dashes of 40 and gaps of 20",
       U_PS_GEOMETRIC | U_PS_USERSTYLE,
       4,
       {40, 20},
       {10, 5}},
      {"a geometric pen's pattern of one entry of 24", U_PS_GEOMETRIC | U_PS_USERSTYLE, 4, {24}, {6, 6}},
      {"a geometric pen's dashes below a pixel", U_PS_GEOMETRIC | U_PS_USERSTYLE, 1, {40, 20}, {10, 5}},
      {"a cosmetic pen's dashes of 8 and gaps of 4 pixels",
       U_PS_COSMETIC | U_PS_USERSTYLE,
       1,
       {8, 4},
       {8, 4}},
      {"a cosmetic pen of PS_DASH", U_PS_COSMETIC | U_PS_DASH, 1, {}, {18, 6}},
      {"a geometric pen's odd pattern below a pixel",
       U_PS_GEOMETRIC | U_PS_USERSTYLE,
       4,
       {40, 20, 12},
       {10, 5, 3, 10, 5, 3}},
      {"a geometric pen's odd pattern two pixels wide",
       U_PS_GEOMETRIC | U_PS_USERSTYLE,
       8,
       {40, 20, 12},
       {10, 5, 3, 10, 5, 3}},
  };
  for (const auto& c : cases)
    for (const bool widened : {false, true}) {
      const std::string what = std::string(c.what) + (widened ? ", widened and filled" : ", stroked");
      TEmfWriter w(400, 80);
      uint32_t index = 0;
      // A copy of the case's pattern is passed to extlogpen_set; an empty pattern goes as a null
      // pointer with a count of 0.
      std::vector<uint32_t> dashes = c.dashes;
      // Flat caps keep each dash's ends where the pattern puts them; round or square caps would
      // lengthen each dash by half the pen width at both ends.
      PU_EXTLOGPEN logpen = extlogpen_set(c.style | U_PS_ENDCAP_FLAT, c.width, U_BS_SOLID, Rgb(0, 0, 255), 0,
                                          uint32_t(dashes.size()), dashes.empty() ? nullptr : dashes.data());
      // The writer's handle table lets extcreatepen_set pick a free index and store it in index;
      // the logpen is freed with std::free once the record has been made.
      w.Add(extcreatepen_set(&index, w.Handles(), nullptr, 0, nullptr, logpen));
      std::free(logpen);
      w.Select(index);
      // In the widened run the fill brush is the same blue, and the path begins before the move,
      // so the line is its only figure.
      if (widened) w.Select(w.Brush(U_BS_SOLID, Rgb(0, 0, 255))).Add(U_EMRBEGINPATH_set());
      // y = 40 becomes row 10 of the quarter-size image; x spans the whole width, so the runs at
      // both ends may be cut and are dropped below.
      w.Add(U_EMRMOVETOEX_set(Pt(0, 40))).Add(U_EMRLINETO_set(Pt(399, 40)));
      // WIDENPATH uses the pen still selected to turn the line into the outline of its dashes. The
      // null pen is then selected, so FILLPATH paints only that outline.
      if (widened)
        w.Add(U_EMRENDPATH_set())
            .Add(U_EMRWIDENPATH_set())
            .Select(U_NULL_PEN)
            .Add(U_EMRFILLPATH_set(U_RCL_DEF));
      const QImage image = Render(w.Finish(), QSize(100, 20));
      ASSERT_FALSE(image.isNull()) << what;
      const std::vector<int> runs = RunsAlongTheLine(image);
      std::string shown;
      for (int r : runs) shown += std::to_string(r) + " ";
      // Whole dashes and gaps between the ends: each as long as the pattern makes it (a pixel either
      // way for the rounding of its ends).
      if (runs.size() < 5) {
        ADD_FAILURE() << what << ": the line is drawn as runs " << shown;
        continue;
      }
      // The first and last runs are skipped because the line's ends may cut them; run i is matched
      // against cycle[i % size], whose even positions are dashes.
      for (size_t i = 1; i + 1 < runs.size(); ++i)
        EXPECT_NEAR(runs[i], c.cycle[i % c.cycle.size()], 1) << what << ": run " << i << " of " << shown;
    }
}

// A hatch repeating every 8 pixels in a 64 by 64 picture puts exactly 8 hatch lines along any
// column or row that crosses them.
TEST(EmfPlayer, HatchesRepeatEveryEightPixels) {
  const struct {
    uint32_t hatch;
    bool opaque;  // the background mode: the gaps in the background colour, else untouched
    bool rows;    // lines across the column (horizontal) or along the row (vertical)
  } cases[] = {{U_HS_HORIZONTAL, false, true}, {U_HS_HORIZONTAL, true, true}, {U_HS_VERTICAL, false, false}};
  for (const auto& c : cases) {
    TEmfWriter w(64, 64);
    w.Select(w.Brush(U_BS_HATCHED, Rgb(0, 0, 0), c.hatch)).Select(U_NULL_PEN);
    // The green background colour shows in the gaps only when the mode is opaque; in transparent
    // mode the white picture shows through.
    w.Add(U_EMRSETBKCOLOR_set(Rgb(0, 255, 0)));
    w.Add(U_EMRSETBKMODE_set(c.opaque ? U_OPAQUE : U_TRANSPARENT));
    // The rectangle 0,0 to 65,65 overruns the picture, so every pixel is hatched.
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, 65, 65)));
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull());
    const QRgb gap = c.opaque ? kGreen : kWhite;
    // Along the lines' cross direction: one line pixel in every 8, the rest the gap.
    std::vector<int> lines;
    for (int i = 0; i < 64; ++i) {
      // Horizontal hatch lines are met walking down column 20, vertical ones walking along row 20.
      const QRgb px = c.rows ? At(image, 20, i) : At(image, i, 20);
      if (px == kBlack)
        lines.push_back(i);
      else
        EXPECT_EQ(px, gap) << i;
    }
    ASSERT_EQ(lines.size(), 8u) << c.hatch;
    // Consecutive hatch lines must be 8 apart; with 8 lines in 64 pixels, none is missing or
    // doubled.
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i] - lines[i - 1], 8);
  }
}

// Each style is tried as an EMF and as a WMF hatched brush, under both background modes: 24
// renders in all.
TEST(EmfPlayer, HatchesThatAreNoPatternFillWithTheirColour) {
  // The brush red, the text colour green, the background blue: each style fills the whole
  // figure with one of them, in either background mode; the dithered ones as the solid ones.
  const struct {
    uint32_t hatch;
    QRgb fill;
  } cases[] = {{U_HS_SOLIDCLR, kRed},          {U_HS_DITHEREDCLR, kRed}, {U_HS_SOLIDTEXTCLR, kGreen},
               {U_HS_DITHEREDTEXTCLR, kGreen}, {U_HS_SOLIDBKCLR, kBlue}, {U_HS_DITHEREDBKCLR, kBlue}};
  for (const auto& c : cases)
    for (bool wmf : {false, true})
      for (uint32_t mode : {U_TRANSPARENT, U_OPAQUE}) {
        std::vector<uint8_t> bytes;
        if (wmf) {
          // The WMF writer gets the same brush, a null pen, the text and background colours and
          // the mode, all as 16-bit records.
          TWmfWriter w(40, 40, 96);
          w.Select(w.Brush(U_BS_HATCHED, Rgb(255, 0, 0), uint16_t(c.hatch)));
          w.Select(w.Pen(U_PS_NULL, 0, Rgb(0, 0, 0)));
          w.Add(U_WMRSETTEXTCOLOR_set(Rgb(0, 255, 0)));
          w.Add(U_WMRSETBKCOLOR_set(Rgb(0, 0, 255)));
          w.Add(U_WMRSETBKMODE_set(uint16_t(mode)));
          w.Add(U_WMRRECTANGLE_set(Rc16(10, 10, 30, 30)));
          bytes = w.Finish();
        } else {
          TEmfWriter w(40, 40);
          w.Select(w.Brush(U_BS_HATCHED, Rgb(255, 0, 0), c.hatch)).Select(U_NULL_PEN);
          w.Add(U_EMRSETTEXTCOLOR_set(Rgb(0, 255, 0)));
          w.Add(U_EMRSETBKCOLOR_set(Rgb(0, 0, 255)));
          w.Add(U_EMRSETBKMODE_set(mode));
          w.Add(U_EMRRECTANGLE_set(Rc(10, 10, 30, 30)));
          bytes = w.Finish();
        }
        const QImage image = Render(bytes);
        ASSERT_FALSE(image.isNull());
        const std::string what = "hatch " + std::to_string(c.hatch) + (wmf ? " (WMF)" : " (EMF)") +
                                 (mode == U_OPAQUE ? ", opaque" : ", transparent");
        // Nothing but the fill over the white picture, and the fill all over the figure.
        EXPECT_EQ(CountColour(image, c.fill) + CountColour(image, kWhite), 40 * 40) << what;
        // The rectangle spans 10..30, so at least 19 by 19 = 361 pixels must be filled, whichever
        // way its right and bottom edges are counted.
        EXPECT_GE(CountColour(image, c.fill), 19 * 19) << what;
        EXPECT_EQ(At(image, 5, 5), kWhite) << what;
      }
}

TEST(EmfPlayer, PensOfAHatchedOrPatternBrushPaintWithIt) {
  // A geometric pen 16 pixels wide drawing a line across the picture, over a transparent
  // background: its stroke shows its brush (the hatch's lines and gaps, the tile's colours), and
  // nothing outside the stroke. A pen whose tile cannot be read keeps its colour.
  TDib tile(2, 2, {0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000});
  const struct {
    const char* what;
    uint32_t brushStyle, hatch;
    const TDib* dib;
    std::vector<QRgb> inStroke;  // the colours the stroke holds, each on many of its pixels
  } cases[] = {
      {"solid", U_BS_SOLID, 0, nullptr, {kGreen}},
      {"hatched across", U_BS_HATCHED, U_HS_VERTICAL, nullptr, {kGreen, kWhite}},
      {"pattern", U_BS_DIBPATTERNPT, 0, &tile, {kRed, kBlue}},
  };
  for (const auto& c : cases) {
    TEmfWriter w(64, 40);
    w.Add(U_EMRSETBKMODE_set(U_TRANSPARENT));
    // The pen carries its own brush style, green colour and hatch in the extended logpen; green
    // shows for the solid and hatched pens.
    PU_EXTLOGPEN elp = extlogpen_set(U_PS_GEOMETRIC | U_PS_SOLID | U_PS_ENDCAP_FLAT, 16, c.brushStyle,
                                     Rgb(0, 255, 0), int32_t(c.hatch), 0, nullptr);
    uint32_t index = 0;
    // Only the pattern case passes the tile's header and bits with the pen record; the other cases
    // pass no bitmap.
    w.Add(extcreatepen_set(&index, w.Handles(), c.dib ? c.dib->Info : nullptr,
                           c.dib ? uint32_t(c.dib->Bits.size()) : 0,
                           c.dib ? const_cast<char*>(c.dib->Bits.data()) : nullptr, elp));
    std::free(elp);
    w.Select(index);
    w.Add(U_EMRMOVETOEX_set(Pt(0, 20)));
    w.Add(U_EMRLINETO_set(Pt(64, 20)));
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull()) << c.what;
    // A 16-pixel line along y = 20 covers about rows 12 to 27, so the stroke window, x 8..55 by y
    // 14..25, lies inside it, and the band of rows 0..9 lies outside it.
    const QImage stroke = image.copy(8, 14, 48, 12), outside = image.copy(0, 0, 64, 10);
    int counted = 0;
    for (QRgb colour : c.inStroke) {
      EXPECT_GE(CountColour(stroke, colour), 48) << c.what << " " << std::hex << colour;
      counted += CountColour(stroke, colour);
    }
    // Each listed colour covers at least 48 pixels, and together they account for all 48 * 12 =
    // 576 pixels of the window, so no other colour appears in it.
    EXPECT_EQ(counted, 48 * 12) << c.what;
    EXPECT_EQ(CountColour(outside, kWhite), 64 * 10) << c.what;
  }
}

// Each ROP2 combines the white brush with the red below: XOR gives FFFFFF ^ FF0000 = 00FFFF, NOT
// inverts red to the same cyan, MASK (AND) keeps red, NOP keeps red, and BLACK paints black.
TEST(EmfPlayer, RasterOperationsOfThePen) {
  const struct {
    uint32_t rop2;
    QRgb inside;  // over red, the brush white
  } cases[] = {
      {U_R2_COPYPEN, kWhite}, {U_R2_XORPEN, 0x00FFFF}, {U_R2_NOT, 0x00FFFF},
      {U_R2_MASKPEN, kRed},   {U_R2_NOP, kRed},        {U_R2_BLACK, kBlack},
  };
  for (const auto& c : cases) {
    TEmfWriter w(60, 40);
    RedFillNoPen(w);
    // The red background is drawn under the default COPYPEN, before the raster operation is set,
    // so (5,5) outside the second rectangle stays red in every case.
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, 61, 41)));
    w.Select(U_WHITE_BRUSH);
    w.Add(U_EMRSETROP2_set(c.rop2));
    w.Add(U_EMRRECTANGLE_set(Rc(10, 10, 50, 30)));
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(At(image, 30, 20), c.inside) << "ROP2 " << c.rop2;
    EXPECT_EQ(At(image, 5, 5), kRed) << "ROP2 " << c.rop2;
  }
  // XOR twice gives the picture back.
  TEmfWriter w(60, 40);
  w.Select(w.Brush(U_BS_SOLID, Rgb(10, 200, 30))).Select(U_NULL_PEN);
  // Each rectangle is XORed twice over white; XOR does not depend on order and undoes itself, so
  // the overlaps also end white: all 60 * 40 pixels.
  w.Add(U_EMRSETROP2_set(U_R2_XORPEN));
  w.Add(U_EMRRECTANGLE_set(Rc(10, 10, 50, 30)));
  w.Add(U_EMRRECTANGLE_set(Rc(20, 5, 40, 35)));
  w.Add(U_EMRRECTANGLE_set(Rc(10, 10, 50, 30)));
  w.Add(U_EMRRECTANGLE_set(Rc(20, 5, 40, 35)));
  EXPECT_EQ(CountColour(Render(w.Finish()), kWhite), 60 * 40);
}

// Each clip is set before the red brush is selected, and a rectangle from -10 to 100 covers the
// whole picture, so the red shows exactly the clip.
TEST(EmfPlayer, ClipsHold) {
  const struct {
    const char* what;
    std::function<void(TEmfWriter&)> clip;
    std::vector<std::pair<QPoint, QRgb>> expect;
  } cases[] = {
      {"intersect",
       [](TEmfWriter& w) { w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(20, 10, 40, 30))); },
       {{{30, 20}, kRed}, {{21, 11}, kRed}, {{15, 20}, kWhite}, {{45, 20}, kWhite}, {{30, 35}, kWhite}}},
      {"exclude",
       [](TEmfWriter& w) { w.Add(U_EMREXCLUDECLIPRECT_set(Rc(20, 10, 40, 30))); },
       {{{30, 20}, kWhite}, {{15, 20}, kRed}, {{45, 20}, kRed}}},
      {"select a region of two rectangles",
       [](TEmfWriter& w) {
         U_RECTL rects[] = {Rc(0, 0, 10, 10), Rc(50, 30, 60, 40)};
         // A region of two rectangles bounded by the picture; U_RGN_COPY replaces the clip, and
         // the region data is freed after the record is made.
         PU_RGNDATA rgn = rgndata_set(rgndataheader_set(2, Rc(0, 0, 60, 40)), rects);
         w.Add(U_EMREXTSELECTCLIPRGN_set(U_RGN_COPY, rgn));
         std::free(rgn);
       },
       {{{5, 5}, kRed}, {{55, 35}, kRed}, {{30, 20}, kWhite}, {{12, 5}, kWhite}}},
      {"a clip path",
       [](TEmfWriter& w) {
         // Inside the path bracket the ellipse only builds the path and is not drawn; the clip
         // becomes the ellipse, which leaves the corners white.
         w.Add(U_EMRBEGINPATH_set());
         w.Add(U_EMRELLIPSE_set(Rc(0, 0, 60, 40)));
         w.Add(U_EMRENDPATH_set());
         w.Add(U_EMRSELECTCLIPPATH_set(U_RGN_COPY));
       },
       {{{30, 20}, kRed}, {{1, 1}, kWhite}, {{58, 38}, kWhite}}},
      {"the clip of a saved state goes with it",
       [](TEmfWriter& w) {
         w.Add(U_EMRSAVEDC_set());
         w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(20, 10, 40, 30)));
         // Restoring the latest save drops the intersection made after it, so the whole picture
         // ends red.
         w.Add(U_EMRRESTOREDC_set(-1));
       },
       {{{30, 20}, kRed}, {{5, 5}, kRed}}},
      {"a turned clip rectangle far larger than the picture",
       [](TEmfWriter& w) {
         // Under the turned world the clip rectangle is a turned square some 2,000,000 units
         // across. The identity reset after it means the red rectangle is drawn unturned, and the
         // clip must still cover every checked pixel.
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(0.866f, 0.5f, -0.5f, 0.866f, 0, 0)));
         w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(-1000000, -1000000, 1000000, 1000000)));
         w.Add(U_EMRMODIFYWORLDTRANSFORM_set(Xf(1, 0, 0, 1, 0, 0), U_MWT_IDENTITY));
       },
       {{{30, 20}, kRed}, {{1, 1}, kRed}, {{58, 38}, kRed}}},
      {"moved",
       [](TEmfWriter& w) {
         w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, 10, 10)));
         // The clip 0..10, moved by (20,20), becomes 20..30, so (25,25) is red and (5,5) white.
         w.Add(U_EMROFFSETCLIPRGN_set(Pt(20, 20)));
       },
       {{{25, 25}, kRed}, {{5, 5}, kWhite}}},
  };
  for (const auto& c : cases) {
    TEmfWriter w(60, 40);
    c.clip(w);
    RedFillNoPen(w);
    w.Add(U_EMRRECTANGLE_set(Rc(-10, -10, 100, 100)));
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull()) << c.what;
    for (const auto& [p, color] : c.expect)
      EXPECT_EQ(At(image, p.x(), p.y()), color) << c.what << " at " << p.x() << "," << p.y();
  }
}

// Each box is checked one pixel inside two corners and two pixels outside the middle of each side.
// For the quarter turn, logical (x, y) lands on (50 - y, x + 5), so the box 0..40 by 0..10 becomes
// 40..50 by 5..45.
TEST(EmfPlayer, MappingAndWorldTransforms) {
  const struct {
    const char* what;
    std::function<void(TEmfWriter&)> map;
    U_RECTL box;
    QRect expected;  // the box's pixels in the picture
  } cases[] = {
      {"window origin", [](TEmfWriter& w) { w.Add(U_EMRSETWINDOWORGEX_set(Pt(-20, -10))); }, Rc(0, 0, 10, 10),
       QRect(20, 10, 10, 10)},
      {"anisotropic window and viewport",
       [](TEmfWriter& w) {
         // The scale is 100/1000 = 0.1 across and 50/1000 = 0.05 down: the box 100..500 by
         // 200..600 becomes 10..50 by 10..30.
         w.Add(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC));
         w.Add(U_EMRSETWINDOWEXTEX_set(sizel_set(1000, 1000)));
         w.Add(U_EMRSETVIEWPORTEXTEX_set(sizel_set(100, 50)));
       },
       Rc(100, 200, 500, 600), QRect(10, 10, 40, 20)},
      {"isotropic takes the smaller scale",
       [](TEmfWriter& w) {
         // Isotropic mapping uses the smaller scale, 0.05, both ways: 100..500 becomes 5..25 and
         // 200..600 becomes 10..30.
         w.Add(U_EMRSETMAPMODE_set(U_MM_ISOTROPIC));
         w.Add(U_EMRSETWINDOWEXTEX_set(sizel_set(1000, 1000)));
         w.Add(U_EMRSETVIEWPORTEXTEX_set(sizel_set(100, 50)));
       },
       Rc(100, 200, 500, 600), QRect(5, 10, 20, 20)},
      {"low metric: tenths of a millimetre, y up",
       [](TEmfWriter& w) {
         w.Add(U_EMRSETMAPMODE_set(U_MM_LOMETRIC));
         // 1000 pixels are 265 mm: 53 tenths of a millimetre are 20 pixels.
       },
       Rc(53, -53, 106, -106), QRect(20, 20, 20, 20)},
      {"world transform, scaled and moved",
       [](TEmfWriter& w) { w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(2, 0, 0, 2, 10, 5))); }, Rc(0, 0, 10, 10),
       QRect(10, 5, 20, 20)},
      {"world transform, turned a quarter",
       [](TEmfWriter& w) { w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(0, 1, -1, 0, 50, 5))); }, Rc(0, 0, 40, 10),
       QRect(40, 5, 10, 40)},
      {"world transform multiplied on the left (applied first)",
       [](TEmfWriter& w) {
         // Multiplied on the left, the doubling applies before the shift by (10,10): 0..10 becomes
         // 0..20 and then 10..30.
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(1, 0, 0, 1, 10, 10)));
         w.Add(U_EMRMODIFYWORLDTRANSFORM_set(Xf(2, 0, 0, 2, 0, 0), U_MWT_LEFTMULTIPLY));
       },
       Rc(0, 0, 10, 10), QRect(10, 10, 20, 20)},
      {"world transform multiplied on the right (applied last)",
       [](TEmfWriter& w) {
         // Multiplied on the right, the shift applies first: 0..10 becomes 10..20 and then,
         // doubled, 20..40.
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(1, 0, 0, 1, 10, 10)));
         w.Add(U_EMRMODIFYWORLDTRANSFORM_set(Xf(2, 0, 0, 2, 0, 0), U_MWT_RIGHTMULTIPLY));
       },
       Rc(0, 0, 10, 10), QRect(20, 20, 20, 20)},
  };
  for (const auto& c : cases) {
    TEmfWriter w(100, 60);
    c.map(w);
    RedFillNoPen(w);
    w.Add(U_EMRRECTANGLE_set(c.box));
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull()) << c.what;
    const QRect& e = c.expected;
    EXPECT_EQ(At(image, e.left() + 1, e.top() + 1), kRed) << c.what;
    EXPECT_EQ(At(image, e.right() - 1, e.bottom() - 1), kRed) << c.what;
    EXPECT_EQ(At(image, e.left() - 2, e.center().y()), kWhite) << c.what;
    EXPECT_EQ(At(image, e.right() + 2, e.center().y()), kWhite) << c.what;
    EXPECT_EQ(At(image, e.center().x(), e.top() - 2), kWhite) << c.what;
    EXPECT_EQ(At(image, e.center().x(), e.bottom() + 2), kWhite) << c.what;
  }
}

}  // namespace
}  // namespace rv::metatest
