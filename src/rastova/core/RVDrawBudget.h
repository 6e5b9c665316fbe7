#pragma once
// The budget of a drawing the library makes from a description rather than decodes: a metafile
// played, the layers of a layers file merged without a view, the objects of an objects file drawn
// into a picture. The drawer charges each step before it makes it, in one unit, a pixel filled
// with a plain colour (what a step costs is set against a plain fill's time by the drawer's own
// benchmark rows), and glyphs laid out apart (they cost the same whatever their size). A step
// that does not fit what is left is not made, nor any after it: the drawing is known to be
// incomplete (Exhausted), and it fails as a damaged file does.
//
// Behind the budget, a ceiling: a drawing also stops, exhausted, once its processor time passes
// kDrawCeilingSeconds, whatever its charges say. The budget is the bound a drawing is held to and
// that tests count; the ceiling is the backstop for work a charge misses. The time is the
// process's processor time, which takes in the work Qt and the library's band workers do on their
// own threads for the drawing (the raster engine fills, converts and scales there); while several
// threads draw at once, each drawing is charged an equal share of it. Work that other threads of
// the program do meanwhile is charged to the drawings in progress too, which brings a drawing to
// its ceiling sooner in a busy program: the ceiling lies far enough above what real drawings take
// for that. The clock is read where work is charged and where the long loops of the library's
// steps (resampling, blurs, shadows, turns, pictures drawn) ask whether the drawing goes on
// (DrawingStopped), at most about once a millisecond.
//
// The ceiling holds for a drawing only as far as the longest step made between two readings of the
// clock: a call into the raster engine cannot be stopped halfway. So the drawers never hand the
// engine a step whose cost is not bounded by what is charged for it and by the picture's size: text
// goes to the engine a glyph at a time, each charged its own box first; fills and strokes of many
// figures go in bands of rows; long loops of the library's own ask between rows. A drawing thus
// stops within its ceiling plus one such step (a glyph's box, a band), a small part of a second. The
// other way to bound it, drawing in a worker process killed at the ceiling, would hold whatever a
// call does, but would carry every load's picture, fonts and state to another process and back:
// far more machinery for a bound that steps cut to size give already, and that keeps the charges
// and the drawing in one place.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace rv {

// Work charged to a drawing, or the work it may do: pixels filled with a plain colour, and glyphs
// laid out.
struct TDrawWork {
  int64_t Work = 0, Glyphs = 0;
};

// The processor time a drawing may take, in seconds (see above and README).
constexpr double kDrawCeilingSeconds = 60;

// A charge in whole units: work that is not a number, or past 2^62, counts as 2^62 (far beyond any
// budget).
int64_t DrawUnits(double work);

// What the library's own steps cost a drawing, in pixels filled with a plain colour: what the
// drawers charge for them, and what the steps count they do (TRVDrawBudget::Done). Each is set by a
// benchmark row of bench/rastova_view (BM_DrawnChargeOf/<kind>: its time a unit over the plain
// fill's, within a factor of 2).
// A pixel of a picture drawn onto another by the renderer: copied one to one
// (BM_DrawnChargeOf/layer-copied), blended one to one (layer-blended), or through the renderer's
// tables of columns and rows, scaled or with an operation (layer-stretched).
constexpr double kCopyPixelWork = 5;
constexpr double kBlendPixelWork = 17;
constexpr double kStretchPixelWork = 33;
// A pixel made by a resampling filter, each sample weighed into another (three to a pixel of colour,
// one to an alpha channel's) in either pass, and each pixel of the source's part resampled (cut
// out, colour and alpha, and passed across): layer-lanczos3, layer-triangle, layer-mitchell and
// their reductions (-down).
constexpr double kResamplePixelWork = 20;
constexpr double kResampleSampleWork = 1;
constexpr double kResampleSourceWork = 60;
// A pixel of an image whose alpha a mask is combined into: layer-masked.
constexpr double kMaskPixelWork = 20;
// A sample weighed into another by a blur (each of its two passes): objects-shadow-r5, -r20.
constexpr double kBlurSampleWork = 1.2;
// A pixel of the area a shadow reaches, worked out: objects-shadow-r0.
constexpr double kShadowPixelWork = 2;
// A pixel a layer's (or an object's) operation works out with the picture under it, beyond its
// drawing through the renderer's tables: one colour at a time (layer-operation-mul), through a
// division a channel (screen, soft light: layer-operation-screen, -soft-light), or through a
// colour's hue, saturation and lightness (hue, saturation, colour, luminosity:
// layer-operation-hue, -luminosity).
constexpr double kOperationPixelWork = 32;
constexpr double kDividingOperationPixelWork = 288;
constexpr double kHslOperationPixelWork = 224;

// And what the raster engine's work costs where more than one drawer asks for it (the metafile
// player, the merge of a layers file, the drawing of an objects file): one price each, measured once
// by the row it names. (What only one drawer asks for, a metafile's hatches or an object's pixels on
// the view's canvas, is priced beside its charge.)
// The raster engine's scan conversion of a figure it fills without smoothing its edges: each row a
// figure reaches, and each edge crossing a row (the engine steps each edge along all its rows); set
// by BM_ChargeOf/scan-conversion and BM_ChargeOf/scan-conversion-crowded of bench/rastova_metafile.
constexpr int64_t kScanRowWork = 32;
constexpr int64_t kScanCrossingWork = 32;
// Its work on a row grows with the square of the edges crossing it within the columns of its clip
// once more than kScanPairsFrom cross it there (up to that many it keeps them in order at little cost
// a crossing), or, in the outline of a wide stroke, which overlaps itself at every join, more than
// kStrokeScanPairsFrom: what a pair of them costs then, kScanPairWork in a fill, kStrokeScanPairWork
// in a stroke's outline. Set by BM_ChargeOf/scan-conversion, BM_ChargeOf/stroke-wide and
// BM_ChargeOf/stroke-mitred (past them), BM_ChargeOf/fill-bands and BM_ChargeOf/stroke-figures (below
// them), and held by BM_DrawnChargeOf/objects-zigzag-*-aliased (poly-lines on the view's canvas).
constexpr int64_t kScanPairWork = 7;
constexpr int64_t kStrokeScanPairWork = 4;
constexpr int64_t kScanPairsFrom = 32;
constexpr int64_t kStrokeScanPairsFrom = 16;
// The scan conversion of a figure whose edges the canvas smooths: each edge crossing a row, and each
// pair of them on a row (the smoothing canvas sorts the crossings of each row it fills, which grows
// with their square): BM_DrawnChargeOf/objects-zigzag-*.
constexpr double kSmoothCrossingWork = 300;
constexpr double kSmoothCrossingPairWork = 76;

// The budget of a picture the library draws from a file without a view (layers merged, objects
// drawn): kPictureWorkPerPixel for each of its pixels, at least kMinPictureWork (what the raster
// engine does in a few hundredths of a second, which a picture of any size may take).
// kPictureWorkPerPixel is set so that the pictures people make load: a hundred layers each
// covering the picture and blended over it (17 units a pixel each, BM_DrawnChargeOf/layer-blended),
// and twice what merging the picture's empty layer costs (some 50 units a pixel), rounded up.
constexpr int64_t kPictureWorkPerPixel = 1800;
constexpr int64_t kMinPictureWork = int64_t(1) << 28;
TDrawWork PictureDrawBudget(int64_t width, int64_t height);
// The process's processor time in seconds, all its threads together (Qt's raster engine and the
// resampler's band workers draw on threads of their own): the ceiling's clock, and the benchmarks'.
double ProcessSeconds();

class TRVDrawBudget {
 public:
  // A drawing on this thread, of `budget` (negative accounts count as empty); it is the thread's
  // current drawing until it ends (drawings nest: the one begun last is current). Its processor
  // time counts from here.
  explicit TRVDrawBudget(const TDrawWork& budget);
  ~TRVDrawBudget();
  TRVDrawBudget(const TRVDrawBudget&) = delete;
  TRVDrawBudget& operator=(const TRVDrawBudget&) = delete;

  // Charges `units` of work (or `count` glyphs laid out); false, and the drawing exhausted, when
  // they do not fit what is left of the account (a negative charge never does), when the drawing is
  // already exhausted, or when its processor time has passed the ceiling.
  bool Charge(int64_t units);
  bool ChargeGlyphs(int64_t count);
  // Marks the drawing incomplete: a step that cannot be made whole fails as one that does not fit.
  void Stop() { exhausted_.store(true, std::memory_order_relaxed); }
  // Whether the drawing may go on: false once it is exhausted, and once its processor time passes
  // the ceiling (which exhausts it). Any thread working for the drawing may ask.
  bool GoesOn();
  bool Exhausted() const { return exhausted_.load(std::memory_order_relaxed); }
  // Whether the ceiling stopped it.
  bool PastCeiling() const { return pastCeiling_.load(std::memory_order_relaxed); }
  int64_t Work() const { return work_; }
  TDrawWork Spent() const { return {work_, glyphs_}; }
  TDrawWork Allowed() const { return {budget_, glyphBudget_}; }

  // The drawing this thread makes or works for (the innermost), or none.
  static TRVDrawBudget* Current();
  // Tells the test-only limit of work (testing::DrawWorkLimit) of `units` of work done by `what`:
  // the drawers and the library's steps count there what they actually do, apart from what was
  // charged for it.
  static void Done(int64_t units, const char* what);
  // Whether this thread's work runs under that limit: work that is counted only for it need not be
  // counted otherwise.
  static bool Counting();

 private:
  bool Spend(int64_t& spent, int64_t budget, int64_t units);
  // Reads the clock when it is due; false, and the drawing stopped, once past the ceiling.
  bool WithinCeiling();

  int64_t budget_, work_ = 0;
  int64_t glyphBudget_, glyphs_ = 0;
  std::atomic<bool> exhausted_{false}, pastCeiling_{false};
  // The ceiling's clock: the drawing's share of the processor time so far, the process's processor
  // time when last read, and when it is read next (steady clock, nanoseconds).
  std::mutex clockLock_;
  double ceiling_, used_ = 0, lastRead_;
  std::atomic<int64_t> nextRead_{0};
  // Test-only (testing::DrawCeilingChecks): the clock ticks once a check and passes the ceiling at
  // this tick; 0 for the processor's time.
  int64_t testChecks_, checks_ = 0;
};

// For the long loops of the library's own steps: whether the drawing this thread makes or works
// for has stopped (exhausted, or past its ceiling, which is read here when due); false when there
// is none. A step that finds it stopped ends early, its output unfinished: the drawing fails and
// its picture is not used.
bool DrawingStopped();

// While one lives, this thread works for `drawing` (another thread's; none: for none): the loops
// it runs stop with that drawing. Worker threads take their caller's drawing so.
class TDrawingHelper {
 public:
  explicit TDrawingHelper(TRVDrawBudget* drawing);
  ~TDrawingHelper();
  TDrawingHelper(const TDrawingHelper&) = delete;
  TDrawingHelper& operator=(const TDrawingHelper&) = delete;

 private:
  TRVDrawBudget* drawing_;
};

namespace testing {
// While one lives, this thread's drawings (and the library's steps that count what they do) throw
// std::length_error once the work they have done since it was made (TRVDrawBudget::Done) passes
// Units: a test of a charge fails at that point, with a message naming the kind of work, instead of
// doing what the lost charge should have refused.
class DrawWorkLimit {
 public:
  explicit DrawWorkLimit(int64_t Units);
  ~DrawWorkLimit();
  DrawWorkLimit(const DrawWorkLimit&) = delete;
  DrawWorkLimit& operator=(const DrawWorkLimit&) = delete;
  // The work done on this thread since it was made.
  int64_t Done() const;

 private:
  int64_t start_, previousLimit_, previousUnits_;
};

// While one lives, drawings begun on this thread read, instead of the processor's time, a clock
// that ticks once each time their ceiling is checked, and pass their ceiling at the Checks-th tick:
// a test stops a drawing at a chosen point of its work without waiting for it.
class DrawCeilingChecks {
 public:
  explicit DrawCeilingChecks(int64_t Checks);
  ~DrawCeilingChecks();
  DrawCeilingChecks(const DrawCeilingChecks&) = delete;
  DrawCeilingChecks& operator=(const DrawCeilingChecks&) = delete;

 private:
  int64_t previous_;
};

// While one lives, drawings begun on this thread take Seconds of processor time as their ceiling.
class DrawCeilingSeconds {
 public:
  explicit DrawCeilingSeconds(double Seconds);
  ~DrawCeilingSeconds();
  DrawCeilingSeconds(const DrawCeilingSeconds&) = delete;
  DrawCeilingSeconds& operator=(const DrawCeilingSeconds&) = delete;

 private:
  double previous_;
};
}  // namespace testing

}  // namespace rv
