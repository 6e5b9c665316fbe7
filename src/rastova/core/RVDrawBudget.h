#pragma once
// The budget of a drawing the library makes from a description rather than decodes: a metafile
// played, the layers of a layers file merged without a view, the objects of an objects file drawn
// into a picture. The drawer charges each step before it makes it, in one unit, a pixel filled
// with a plain colour (what a step costs is set against a plain fill's time by the drawer's own
// benchmark rows), and glyphs laid out apart (they cost the same whatever their size). A step
// that does not fit what is left is not made, nor any after it: the drawing is known to be
// incomplete (Exhausted), and it fails as a damaged file does.
#include <cstdint>

namespace rv {

// Work charged to a drawing, or the work it may do: pixels filled with a plain colour, and glyphs
// laid out.
struct TDrawWork {
  int64_t Work = 0, Glyphs = 0;
};

class TRVDrawBudget {
 public:
  // A drawing of `budget` (negative accounts count as empty).
  explicit TRVDrawBudget(const TDrawWork& budget);
  TRVDrawBudget(const TRVDrawBudget&) = delete;
  TRVDrawBudget& operator=(const TRVDrawBudget&) = delete;

  // Charges `units` of work (or `count` glyphs laid out); false, and the drawing exhausted, when
  // they do not fit what is left of the account (a negative charge never does) or when the drawing
  // is already exhausted.
  bool Charge(int64_t units);
  bool ChargeGlyphs(int64_t count);
  // Marks the drawing incomplete: a step that cannot be made whole fails as one that does not fit.
  void Stop() { exhausted_ = true; }
  bool Exhausted() const { return exhausted_; }
  int64_t Work() const { return work_; }
  TDrawWork Spent() const { return {work_, glyphs_}; }
  TDrawWork Allowed() const { return {budget_, glyphBudget_}; }

  // Tells the test-only limit of work (testing::DrawWorkLimit) of `units` of work done by `what`:
  // the drawers count there what they actually do, apart from what was charged for it.
  static void Done(int64_t units, const char* what);

 private:
  bool Spend(int64_t& spent, int64_t budget, int64_t units);

  int64_t budget_, work_ = 0;
  int64_t glyphBudget_, glyphs_ = 0;
  bool exhausted_ = false;
};

namespace testing {
// While one lives, this thread's drawings throw std::length_error once the work they have done
// since it was made (TRVDrawBudget::Done) passes Units: a test of a charge fails at that point, with
// a message naming the kind of work, instead of doing what the lost charge should have refused.
class DrawWorkLimit {
 public:
  explicit DrawWorkLimit(int64_t Units);
  ~DrawWorkLimit();
  DrawWorkLimit(const DrawWorkLimit&) = delete;
  DrawWorkLimit& operator=(const DrawWorkLimit&) = delete;

 private:
  int64_t previousLimit_, previousUnits_;
};
}  // namespace testing

}  // namespace rv
