#pragma once
// The budget of a drawing the library makes from a description rather than decodes: a metafile
// played, the layers of a layers file merged without a view, the objects of an objects file drawn
// into a picture. The drawer charges each step before it makes it, in one unit, a pixel filled
// with a plain colour (what a step costs is set against a plain fill's time by the drawer's own
// benchmark rows), and glyphs laid out apart (they cost the same whatever their size). A step
// that does not fit what is left is not made, nor any after it: the drawing is known to be
// incomplete (Exhausted), and it fails as a damaged file does.
//
// Behind the budget, a ceiling of processor time: one for each load, over all the drawings it
// makes (both playbacks of a metafile loaded with its transparency, and its pricing; the merge and
// the objects of a layers and objects file), whatever their charges say. A loader that knows its
// picture's size and its file's length sets the ceiling from them alone, before anything is
// drawn (a metafile's: MetafileCeilingWork), so that nothing the file holds can widen it; the
// drawings of a load whose ceiling is not set so (a layers file's merge and objects, whose budgets
// are bounded by their picture's size) each add kCeilingBudgets of their budget. The ceiling is
// work in the budget's unit taken at the speed of the plain fill the charges are set against
// (UnitSeconds: rows of a block of memory filled with one colour by FillPlainPixels, the routine
// the metafile player fills its rectangles with, the least of several fills of the same block), so
// that it follows the machine, slow or busy, as the work it bounds does, and not the page faults
// of memory new to the process. The speed is measured once a process, and only when a load may
// come near its ceiling: until a load has taken the processor time its ceiling's work takes at
// kFastestUnitSeconds, faster than any machine fills, it needs no measure (most loads never do);
// a load that would pass its ceiling at the speed measured has it measured again first when that
// is more than kCalibrationAge seconds old (the machine may have grown busier since). The budget
// is the bound a drawing is held to and that tests count, which refuses a file before its work is
// done; the ceiling is the backstop for work a charge misses, set so that
// a drawing whose charges are right within their factor of 2 never reaches it. A drawing made
// alone is one drawing under a ceiling of its own. The time is the process's
// processor time, which takes in the work Qt and the library's band workers do on their own
// threads for the drawing (the raster engine fills, converts and scales there); while several
// threads draw at once, each load is charged an equal share of it. Work that other threads of the
// program do meanwhile is charged to the loads in progress too, which brings a load to its ceiling
// sooner in a busy program. The clock is read where work is charged and where the long loops of the
// library's steps (resampling, blurs, shadows, turns, pictures drawn) ask whether the drawing goes
// on (DrawingStopped), at most about once a millisecond.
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
#include <memory>
#include <mutex>
#include <type_traits>

namespace rv {

// Work charged to a drawing, or the work it may do: pixels filled with a plain colour, and glyphs
// laid out.
struct TDrawWork {
  int64_t Work = 0, Glyphs = 0;
};

// A load's ceiling (see above and io/metafile/PRICING.md), where its loader does not set it: each of its drawings
// adds kCeilingBudgets of its budget, and no less than kLeastCeilingWork units (a drawing of a tiny
// budget may still take a few tenths of a second, and a busy machine, whose page faults the steady
// fill does not pay, adds to that: the least is some seconds). The speed: kCalibrationPixels pixels
// in rows of kCalibrationRow filled with a plain colour by FillPlainPixels, the same block again
// kCalibrationFills times after its first fill (which takes its memory from the system), the fastest
// of them. The block is larger than the processor's last caches, as the pictures the charges are set
// at are (a plain fill of 8000 x 8000 pixels, 256 MB): a fill of memory is what a busy machine slows,
// and one the caches hold it leaves as it was. A block of 4 MB, which a machine of 2 MB of cache a
// core and a larger shared one holds, filled at 0.2 ns a pixel under a load of 30 while the player's
// page fills at 8000 x 8000 took 0.8 ns a unit, and blocks of 16 MB and more 0.7: a page of fills at
// 0.95 of its budget took 0.9 of its ceiling (which allows twice the budget's work, a playback).
// Measured only when a load may come near its ceiling (a load that has taken some tenths of a second
// at the least), the block's 64 MB and some 0.1 s of processor time on a busy machine are the load's
// small part.
constexpr double kCeilingBudgets = 2;
constexpr int64_t kLeastCeilingWork = int64_t(1) << 33;
constexpr int64_t kCalibrationPixels = int64_t(1) << 24;
constexpr int64_t kCalibrationRow = 8192;
constexpr int kCalibrationFills = 4;
constexpr double kCalibrationAge = 10;
// Faster than any machine fills a pixel (some 0.1 to 0.7 ns): a load whose processor time is within
// its ceiling's work at this speed is within its ceiling, whatever the machine.
constexpr double kFastestUnitSeconds = 0.05e-9;

// The plain fill the unit of work is: `count` pixels from `pixels` set to `colour`, one at a time, as
// the metafile player writes its rectangles into the picture and as the ceiling's speed is measured.
inline void FillPlainPixels(uint32_t* pixels, int64_t count, uint32_t colour) {
  for (int64_t i = 0; i < count; ++i) pixels[i] = colour;
}

// A charge in whole units: work that is not a number, or past 2^62, counts as 2^62 (far beyond any
// budget).
int64_t DrawUnits(double work);

namespace testing {
// While one lives on a thread, the prices of the charge term it names (an enumerator of a drawer's
// list of terms) count there as removed (TDrawPrice::Removed): a test sees that the term's guard
// fails without its charge.
template <class Term>
class RemovedDrawTerm {
 public:
  explicit RemovedDrawTerm(Term term) : previous_(removed_) { removed_ = int(term); }
  ~RemovedDrawTerm() { removed_ = previous_; }
  RemovedDrawTerm(const RemovedDrawTerm&) = delete;
  RemovedDrawTerm& operator=(const RemovedDrawTerm&) = delete;
  static bool Is(Term term) { return removed_ == int(term); }

 private:
  static inline thread_local int removed_ = -1;
  int previous_;
};
}  // namespace testing

// A price of a drawer's charges: what a unit of a kind of work costs, in units, by the term of the
// charge it makes part of (a drawer's list of terms, each with its guard in the tests). It is used
// as the number it holds; a test that removes its term (testing::RemovedDrawTerm) has it count as
// `Removed` instead: nothing for work added, a plain pixel for a weight that replaces one.
template <class Term>
struct TDrawPrice {
  Term Of;
  int64_t Value;
  int64_t Removed = 0;
  constexpr operator int64_t() const {
    if (std::is_constant_evaluated()) return Value;
    return testing::RemovedDrawTerm<Term>::Is(Of) ? Removed : Value;
  }
};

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
// The engine's text: a font made, its face looked up, sized and measured (kFontMadeWork), and each
// character laid out through Qt's text layout, shaped and its font found (kLaidOutGlyphWork). Set by
// BM_FontsMadeAnew/fonts and BM_ChargeOf/glyphs of bench/rastova_metafile; an objects file of 400
// texts each in a font of its own size takes 1.1 times that a font.
constexpr int64_t kFontMadeWork = int64_t(1) << 20;
constexpr int64_t kLaidOutGlyphWork = 16384;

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
// The processor time of this thread alone, in seconds: the clock of a step charged as it runs.
double ThreadSeconds();
// The processor time of a unit of work in this process: a pixel of a plain fill (see above), measured
// the first time it is asked for.
double UnitSeconds();
// The work a drawing of `budget` adds to its load's ceiling, and that work's processor time.
int64_t DrawCeilingWork(const TDrawWork& budget);
double DrawCeilingSeconds(const TDrawWork& budget);

// The ceiling of a load: every drawing begun on this thread while it lives counts against it (and
// adds its own share to it); its processor time counts from here, between its drawings too.
// Ceilings nest: the one begun last is the current one.
class TRVDrawCeiling {
 public:
  // A ceiling its drawings add to; and one set by its loader at `work` units, which its drawings
  // leave as it is. The speed of a unit is asked for only once the load may come near it.
  TRVDrawCeiling();
  explicit TRVDrawCeiling(int64_t work);
  ~TRVDrawCeiling();
  TRVDrawCeiling(const TRVDrawCeiling&) = delete;
  TRVDrawCeiling& operator=(const TRVDrawCeiling&) = delete;

  // Adds `work` units to the ceiling (test-only settings aside: see testing::DrawCeilingChecks and
  // DrawCeilingSeconds), unless its loader set it.
  void Add(int64_t work);
  bool Set() const { return set_; }
  // Whether the load's processor time is within its ceiling, the clock read when it is due; false
  // for good once it is past.
  bool Within();
  bool Past() const { return past_.load(std::memory_order_relaxed); }
  // The ceiling so far, in units and (asking for the speed of a unit) in processor time, and the
  // processor time counted against it at the last reading.
  int64_t Work() const;
  double Seconds() const;
  double Used() const;
  // The ceiling of the load this thread draws for, or none.
  static TRVDrawCeiling* Current();

 private:
  // The load's share of the processor time so far, the process's processor time when last read,
  // and when it is read next (steady clock, nanoseconds).
  mutable std::mutex lock_;
  // And the processor time the measures of the plain fill had taken then, which it does not count.
  double work_ = 0, used_ = 0, lastRead_, lastCalibration_;
  bool set_ = false;
  std::atomic<int64_t> nextRead_{0};
  std::atomic<bool> past_{false};
  // Test-only (testing::DrawCeilingChecks): the clock ticks once a check and passes the ceiling at
  // this tick; 0 for the processor's time.
  int64_t testChecks_, checks_ = 0;
  double testSeconds_;
};

class TRVDrawBudget {
 public:
  // A drawing on this thread, of `budget` (negative accounts count as empty); it is the thread's
  // current drawing until it ends (drawings nest: the one begun last is current). It counts against
  // the ceiling of the load this thread draws for, to which it adds its share (DrawCeilingSeconds)
  // unless the loader set that ceiling, or, drawn alone, against a ceiling of its own. A drawing
  // whose share was added already (one that a pricing of the same work went before: `shared`) adds
  // none to its load's ceiling.
  explicit TRVDrawBudget(const TDrawWork& budget, bool shared = false);
  ~TRVDrawBudget();
  TRVDrawBudget(const TRVDrawBudget&) = delete;
  TRVDrawBudget& operator=(const TRVDrawBudget&) = delete;

  // Charges `units` of work (or `count` glyphs laid out); false, and the drawing exhausted, when
  // they do not fit what is left of the account (a negative charge never does), when the drawing is
  // already exhausted, or when its processor time has passed the ceiling.
  bool Charge(int64_t units);
  bool ChargeGlyphs(int64_t count);
  // A part of the description (a metafile's record) begins, which may buy up to `share` of work
  // and glyphs for itself, and for nothing else: what it is charged counts against its share first,
  // and what it leaves of its share goes when the next part begins (or EndShare). So a part that
  // draws nothing (a mode set, a figure drawn with no pen and no brush) buys nothing, and no part
  // pays for another's work: only what each draws widens the budget, by no more than its share.
  void BeginShare(const TDrawWork& share);
  void EndShare();
  // Widens the share of the part under way (by what parts before it bought for it alone).
  void WidenShare(const TDrawWork& more);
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
  // The share of the part under way, and the work and glyphs spent when it began.
  TDrawWork share_, shareFrom_;
  std::atomic<bool> exhausted_{false}, pastCeiling_{false};
  // The ceiling it counts against: its load's, or its own.
  std::unique_ptr<TRVDrawCeiling> own_;
  TRVDrawCeiling* ceiling_;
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
// How many ceilings of this process have been passed: a fuzz target asks whether the load it made
// ended at its ceiling (a charge that missed its work) rather than at its price.
int64_t CeilingsPassed();
// How many times the ceilings of this thread have asked for the speed of a unit (UnitSeconds): a
// test sees that a load far from its ceiling asks for none.
int64_t UnitSpeedsAsked();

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

// While one lives, the ceilings made on this thread (a load's, a drawing's own) read, instead of
// the processor's time, a clock that ticks once each time they are checked, and pass at the
// Checks-th tick: a test stops a drawing at a chosen point of its work without waiting for it.
class DrawCeilingChecks {
 public:
  explicit DrawCeilingChecks(int64_t Checks);
  ~DrawCeilingChecks();
  DrawCeilingChecks(const DrawCeilingChecks&) = delete;
  DrawCeilingChecks& operator=(const DrawCeilingChecks&) = delete;

 private:
  int64_t previous_;
};

// While one lives, the ceilings made on this thread are Seconds of processor time, whatever their
// drawings add.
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
