/*
 * Animates the view from one picture to another over a duration. Start and StartPanZoom use Begin
 * to size three 24-bit bitmaps to the client area, cache their row addresses, lock the view's
 * painting and enable a 1 ms timer. Each TimerStep draws the frame for FStep, copies it to the
 * view's canvas and fires the handlers. It then stops, or derives the next step (0 to 1024) from
 * the elapsed time. Codes 1 to 30 are drawn here, 213 is the pan-zoom and other codes go to the
 * TransitionEffects table.
 */
#include "rastova/view/transitions/RVTransitionEffects.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/Random.h"
#include "common/Round.h"
#include "rastova/core/RVRenderOperation.h"
#include "rastova/core/RVResample.h"
#include "rastova/view/background/RVViewBackground.h"
#include "rastova/view/core/RastovaView.h"
#include "rastova/view/transitions/TransitionEffects.h"

namespace rv {

namespace testing {
// Lets tests force the plain row path on CPUs that have AVX2.
bool TransitionWideRows = true;
}  // namespace testing

using platform::Bounds;
using platform::TBitmap;
using platform::TRect;

namespace {

// A 32-bit count: elapsed times are taken by unsigned subtraction, which stays right across one
// wrap of the counter.
uint32_t MonotonicMilliseconds() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int32_t Rnd(double v) { return common::RoundInt(v); }

void Copy(TBitmap& to, TBitmap& from, const TRect& r) {
  to.Canvas().CopyMode = platform::cmSrcCopy;
  to.Canvas().CopyRect(r, from.Canvas(), r);
}

void DrawAt(TBitmap& to, const TBitmap& picture, int32_t x, int32_t y) {
  to.Canvas().CopyMode = platform::cmSrcCopy;
  to.Canvas().Draw(x, y, picture);
}

// One row of the fades: out = (a x wa + b x wb) >> 10 for every byte (wa + wb = 1024). The
// vector form multiplies byte pairs (a, b) by the weight pair in 32-bit sums, the same integers.
void CrossFadeRowPlain(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t from, int32_t n, int32_t wa,
                       int32_t wb) {
  // Example: a = 200, b = 100, wa = 256, wb = 768 gives (51200 + 76800) >> 10 = 125; since wa + wb
  // = 1024 the result never passes 255.
  for (int32_t i = from; i < n; ++i)
    out[i] = static_cast<uint8_t>((uint32_t(a[i]) * uint32_t(wa) + uint32_t(b[i]) * uint32_t(wb)) >> 10);
}

__attribute__((target("avx2"))) void CrossFadeRowWide(uint8_t* out, const uint8_t* a, const uint8_t* b,
                                                      int32_t n, int32_t wa, int32_t wb) {
  // Each 32-bit lane holds wa in its low half and wb in its high half, matching the (a, b) 16-bit
  // pairs, so madd yields a x wa + b x wb.
  const __m256i w = _mm256_set1_epi32(static_cast<int32_t>((uint32_t(wb) << 16) | uint32_t(wa)));
  const __m256i zero = _mm256_setzero_si256();
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    // Interleaves the bytes of a and b within each 128-bit lane; widening against zero then turns
    // them into 16-bit (a, b) pairs.
    const __m256i lo = _mm256_unpacklo_epi8(va, vb), hi = _mm256_unpackhi_epi8(va, vb);
    // Each sum is at most 255 x 1024 = 261120, which fits the signed 32-bit lanes; after the shift
    // it is at most 255.
    const __m256i s0 = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w), 10);
    const __m256i s1 = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w), 10);
    const __m256i s2 = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w), 10);
    const __m256i s3 = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w), 10);
    // The packs undo the interleaving within each 128-bit lane, so the bytes come out in order.
    const __m256i p = _mm256_packus_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), p);
  }
  // The fewer than 32 bytes left over go through the plain loop from i.
  CrossFadeRowPlain(out, a, b, i, n, wa, wb);
}

void CrossFadeRow(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t n, int32_t wa, int32_t wb) {
  // The CPU is asked once, on the first call.
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && testing::TransitionWideRows)
    CrossFadeRowWide(out, a, b, n, wa, wb);
  else
    CrossFadeRowPlain(out, a, b, 0, n, wa, wb);
}

void RedLine(TBitmap& frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  platform::TCanvas& c = frame.Canvas();
  c.Pen.Color = 255;
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
}

}  // namespace

// Elapsed time is read through the TickCount member, which starts out as the monotonic clock. The
// bitmaps stay 1 x 1 until Begin sizes them, and the timer stays off until a start.
TRVTransitionEffects::TRVTransitionEffects(TRastovaView* Owner)
    : TickCount(MonotonicMilliseconds), FOwner(Owner) {
  FSourceBitmap = std::make_unique<TBitmap>(1, 1, platform::pf24bit);
  FTargetBitmap = std::make_unique<TBitmap>(1, 1, platform::pf24bit);
  FFrameBitmap = std::make_unique<TBitmap>(1, 1, platform::pf24bit);
  FTimer = std::make_unique<platform::TTimer>();
  FTimer->SetEnabled(false);
  FTimer->SetInterval(1);
  FTimer->OnTimer = [this](platform::TTimer* Sender) { TimerStep(Sender); };
}

TRVTransitionEffects::~TRVTransitionEffects() = default;

bool TRVTransitionEffects::Begin(uint8_t Code, int32_t Duration, TRVTransitionTiming Timing) {
  const int32_t w = FOwner->ClientWidth(), h = FOwner->ClientHeight();
  // Begin refuses while a transition runs, for code 0 or a code above 214, and for an empty client
  // area; it starts nothing itself.
  if (FRunning || Code == 0 || Code > 214 || w <= 0 || h <= 0) return false;
  FTransition = Code;
  // A negative duration counts as 0, which ends the transition on its first tick.
  FDuration = std::max(Duration, 0);
  FTiming = Timing;
  FWidth = w;
  FHeight = h;
  // All three bitmaps are in the same 24-bit format and size, so a row is 3 bytes a pixel and rows
  // can be copied between them.
  for (TBitmap* b : {FSourceBitmap.get(), FTargetBitmap.get(), FFrameBitmap.get()}) {
    b->SetPixelFormat(platform::pf24bit);
    b->SetSize(w, h);
  }
  return true;
}

bool TRVTransitionEffects::Start(uint8_t Code, const TBitmap& SourcePicture, const TBitmap& TargetPicture,
                                 int32_t Duration, TRVTransitionTiming Timing) {
  if (FOwner->ChangesRefused()) return false;
  // Code 213 is the pan-zoom and is taken only through StartPanZoom.
  if (Code == 213 || !Begin(Code, Duration, Timing)) return false;
  DrawAt(*FSourceBitmap, SourcePicture, 0, 0);
  DrawAt(*FTargetBitmap, TargetPicture, 0, 0);
  FPanZoomSource = nullptr;
  FSourceRows.clear();
  FTargetRows.clear();
  FFrameRows.clear();
  // The row addresses are valid only while the bitmaps keep this size, so StopNow clears them when
  // it shrinks the bitmaps.
  for (int32_t y = 0; y < FHeight; ++y) {
    FSourceRows.push_back(FSourceBitmap->ScanLine(y));
    FTargetRows.push_back(FTargetBitmap->ScanLine(y));
    FFrameRows.push_back(FFrameBitmap->ScanLine(y));
  }
  // Until the first tick the frame shows the source picture.
  FFrameBitmap->Assign(*FSourceBitmap);
  FixBitmaps(true);
  // The step and the random pieces count start at zero, so the first frame drawn is step 0.
  FStep = 0;
  FRandomDone = 0;
  FStartTick = TickCount();
  FOwner->LockPaint();
  FRunning = true;
  FTimer->SetEnabled(true);
  return true;
}

bool TRVTransitionEffects::StartPanZoom(TRVBitmap* Image, const TRect& StartRect, const TRect& EndRect,
                                        int32_t Duration, TRVTransitionTiming Timing) {
  if (FOwner->ChangesRefused()) return false;
  if (!Image || Image->GetWidth() <= 0 || Image->GetHeight() <= 0 || !Begin(213, Duration, Timing))
    return false;
  // Kept as a raw pointer and read on every frame, so the image has to live until the transition
  // stops.
  FPanZoomSource = Image;
  FStartRect = StartRect;
  FEndRect = EndRect;
  FSourceRows.clear();
  FTargetRows.clear();
  FFrameRows.clear();
  // The pan-zoom draws only into the frame, so it caches no source or target rows.
  for (int32_t y = 0; y < FHeight; ++y) FFrameRows.push_back(FFrameBitmap->ScanLine(y));
  FixBitmaps(true);
  FStep = 0;
  FRandomDone = 0;
  FStartTick = TickCount();
  FOwner->LockPaint();
  FRunning = true;
  FTimer->SetEnabled(true);
  return true;
}

void TRVTransitionEffects::Stop() {
  // Stop is refused inside the view's refused states; TimerStep ends the transition through
  // StopNow instead.
  if (FOwner->ChangesRefused()) return;
  StopNow();
}

void TRVTransitionEffects::StopNow() {
  // A second call, or a call without a transition, does nothing.
  if (!FRunning || FTransition == 0) return;
  // The update and the stop event run handlers: inside an operation of the view.
  const TRastovaView::TOperationScope scope(FOwner);
  // The timer goes off and FRunning drops before any handler runs, so ticks queued meanwhile
  // return at once.
  FTimer->SetEnabled(false);
  FRunning = false;
  // The fixed storage goes before the bitmaps shrink to 1 x 1.
  FixBitmaps(false);
  FFrameBitmap->SetSize(1, 1);
  FSourceBitmap->SetSize(1, 1);
  FTargetBitmap->SetSize(1, 1);
  // The row addresses went with the pixels: none may outlive them.
  FSourceRows.clear();
  FTargetRows.clear();
  FFrameRows.clear();
  // Painting is unlocked without a refresh; the view is redrawn only when FUpdateOnStop asks for
  // it.
  FOwner->UnlockPaintNoRefresh();
  if (FUpdateOnStop) FOwner->Update();
  FOnTransitionStop.FireIn(Scope(), FOwner);
}

int32_t TRVTransitionEffects::StepFor(uint32_t Elapsed) const {
  // A duration of zero or less jumps straight to the final step.
  if (FDuration <= 0) return 1024;
  const double r = static_cast<double>(Elapsed) / FDuration;
  double v;
  switch (FTiming) {
    case rvttLinear:
      // Example for a duration of 1000 ms and 500 ms elapsed: linear gives 512, exponential
      // exp(-0.218) / 10 x 1024, about 82, and logarithmic (ln 5 + 2.718) / 5 x 1024, about 886.
      v = r * 1024;
      break;
    case rvttExponential:
      v = std::exp(5 * r - 2.718) / 10 * 1024;
      break;
    case rvttLogarithmic:
      v = (std::log(10 * r) + 2.718) / 5 * 1024;
      break;
    default:
      // An unknown timing keeps the current step.
      return FStep;
  }
  // Below r of about 0.0066 the logarithm goes negative (at 0 it is minus infinity).
  return std::clamp(common::TruncInt(v), 0, 1024);
}

TRVView* TRVTransitionEffects::Scope() const { return FOwner; }

void TRVTransitionEffects::FixBitmaps(bool Fixed) {
  // All three are released first, so a call with true replaces any storage already held.
  for (size_t i = 0; i < 3; ++i) FFixed[i].reset();
  if (!Fixed) return;
  TBitmap* const bitmaps[3] = {FSourceBitmap.get(), FTargetBitmap.get(), FFrameBitmap.get()};
  for (size_t i = 0; i < 3; ++i) FFixed[i] = std::make_unique<TBitmap::TFixedStorage>(*bitmaps[i]);
}

void TRVTransitionEffects::ToSurface(TBitmap& Bitmap) {
  platform::TCanvas& surface = FOwner->GetCanvas();
  surface.CopyMode = platform::cmSrcCopy;
  surface.CopyRect(Bounds(0, 0, FWidth, FHeight), Bitmap.Canvas(), Bounds(0, 0, FWidth, FHeight));
}

void TRVTransitionEffects::TimerStep(platform::TTimer* /*Sender*/) {
  // A tick queued after the stop finds FRunning false and does nothing.
  if (FOwner->ChangesRefused() || !FRunning) return;
  // One step is one operation of the view: its handlers may not free the view (nor this engine).
  const TRastovaView::TOperationScope scope(FOwner);
  // A handler may end the transition by resizing the view (its Stop, Start and the view's Clear
  // are refused inside the step): the bitmaps are then 1 x 1 and the row tables empty, so the
  // rest of the tick has nothing to draw on.
  const auto ended = [&] { return !FRunning; };
  // The step handler sees the step about to be drawn.
  if (FOnTransitionStep) {
    FOnTransitionStep.FireIn(Scope(), FOwner, FStep);
    if (ended()) return;
  }
  ++FFrameCount;
  DrawFrame();
  ToSurface(*FFrameBitmap);
  if (FOnTransitionPaint) {
    FOnTransitionPaint.FireIn(Scope(), FOwner, FFrameBitmap.get(), this, FStep);
    if (ended()) return;
  }
  // TimerStep computes elapsed before the end test, so the last frame drawn is the one for the
  // previous FStep, not necessarily 1024.
  const uint32_t elapsed = TickCount() - FStartTick;
  if (FDuration <= 0 || elapsed >= static_cast<uint32_t>(FDuration)) {
    // With FUpdateOnStop the target is shown whole at the end, and the paint handler gets it with
    // step 1024; the pan-zoom has no target picture.
    if (FUpdateOnStop && FTransition != 213) {
      ToSurface(*FTargetBitmap);
      if (FOnTransitionPaint) {
        FOnTransitionPaint.FireIn(Scope(), FOwner, FTargetBitmap.get(), this, 1024);
        if (ended()) return;
      }
    }
    StopNow();
    return;
  }
  // The next step is taken after the frame is drawn, so every frame shows the step computed on the
  // previous tick.
  FStep = StepFor(elapsed);
}

void TRVTransitionEffects::DrawFrame() {
  const int32_t s = FStep;
  if (FTransition >= 1 && FTransition <= 30) return DrawBuiltIn();
  if (FTransition == 213) return PanZoom(s);
  // At step 0 the table effects show the source unchanged.
  if (s == 0) {
    FFrameBitmap->Assign(*FSourceBitmap);
    return;
  }
  // The table is indexed by code minus one, and an entry without a procedure leaves the frame as
  // it was; the last argument is the step in percent, so step 512 gives 50.
  const TEffect& effect = TransitionEffects[FTransition - 1];
  if (!effect.Proc) return;
  FFrameBitmap->Canvas().StretchMode = platform::smHalftone;
  effect.Proc(FFrameBitmap->Canvas(), *FSourceBitmap, *FTargetBitmap, Bounds(0, 0, FWidth, FHeight), 1,
              Rnd(s / 1024.0 * 100));
}

// Fades: every byte weighted in 10-bit fixed point, from the Source (fade out) or to the Target
// (fade in) against the view's background colour, or from the Source to the Target.
void TRVTransitionEffects::Blend(int32_t s, bool fadeOut, bool fadeIn) {
  const platform::TColor bg = platform::ColorToRGB(FOwner->Background());
  // In the order of a 24-bit row's bytes: blue, green, red.
  const int32_t back[3] = {platform::GetBValue(bg), platform::GetGValue(bg), platform::GetRValue(bg)};
  // out = (a x wa + b x wb) shift 10, with the background as a constant where it takes part.
  const int32_t wb = fadeOut ? 1024 - s : s, wa = 1024 - wb;
  // Against the background, the "a" row is a row of the background colour.
  std::vector<uint8_t> backRow;
  if (fadeOut || fadeIn) {
    // Built once a frame: the row repeats blue, green, red for each pixel.
    backRow.resize(static_cast<size_t>(FWidth) * 3);
    for (size_t i = 0; i < backRow.size(); ++i) backRow[i] = static_cast<uint8_t>(back[i % 3]);
  }
  for (int32_t y = 0; y < FHeight; ++y) {
    const uint8_t* b = fadeOut ? FSourceRows[y] : FTargetRows[y];
    const uint8_t* a = backRow.empty() ? FSourceRows[y] : backRow.data();
    // Only FWidth x 3 bytes a row; padding at the row's end is left alone.
    CrossFadeRow(FFrameRows[y], a, b, FWidth * 3, wa, wb);
  }
}

// Pushes and slides out, codes 17 to 24, row by row.
void TRVTransitionEffects::RowEffect(int32_t s) {
  const int32_t W = FWidth, H = FHeight, code = FTransition;
  auto put = [](uint8_t* to, const uint8_t* from, int32_t first, int32_t count) {
    if (count > 0) std::memcpy(to, from + 3 * static_cast<size_t>(first), 3 * static_cast<size_t>(count));
  };
  if (code <= 20) {
    // Codes 17 and 18 take c columns of the target; 19 and 20 take c columns of the source,
    // shrinking. Example: W = 640 and s = 256 give c = 160.
    const int32_t c = code <= 18 ? (s * W) >> 10 : ((1024 - s) * W) >> 10;
    for (int32_t y = 0; y < H; ++y) {
      uint8_t* out = FFrameRows[y];
      const uint8_t *src = FSourceRows[y], *tgt = FTargetRows[y];
      const uint8_t* first = code == 17 || code == 18 ? tgt : src;
      const uint8_t* second = code == 17 || code == 18 ? src : tgt;
      // Each row is two copies: c pixels from the first picture, taken from its right end for
      // codes 17 and 19 or from its start for 18 and 20, then the first W - c pixels of the other
      // picture behind them.
      put(out, first, code == 17 || code == 19 ? W - c : 0, c);
      put(out + 3 * static_cast<size_t>(c), second, 0, W - c);
    }
    return;
  }
  const size_t row = static_cast<size_t>(FFrameBitmap->BytesPerLine());
  // Codes 21 and 22 take n rows of the target; 23 and 24 take n rows of the source, shrinking.
  const int32_t n = code <= 22 ? (s * H) >> 10 : ((1024 - s) * H) >> 10;
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* from;
    // The top n rows come from the bottom of the target (21) or from its top (22), or from the
    // bottom of the source (23 and 24). The rows below are the source shifted down by n (21 and
    // 22), the target shifted down (23) or the target in place (24).
    if (y < n)
      from = code == 21 ? FTargetRows[H - n + y] : code == 22 ? FTargetRows[y] : FSourceRows[H - n + y];
    else
      from = code == 21 || code == 22 ? FSourceRows[y - n] : code == 23 ? FTargetRows[y - n] : FTargetRows[y];
    // Whole rows, padding included, copied by BytesPerLine; all three bitmaps share format and
    // size.
    std::memcpy(FFrameRows[y], from, row);
  }
}

// Random points and boxes: only the pieces due since the previous frame.
void TRVTransitionEffects::RandomEffect(int32_t s) {
  const int32_t W = FWidth, H = FHeight;
  if (FTransition == 25) {
    if (s == 0) {
      // The whole pixel block, whichever way its rows run in memory.
      std::memcpy(FFrameBitmap->Bits(), FSourceBitmap->Bits(),
                  static_cast<size_t>(FFrameBitmap->BytesPerLine()) * H);
      return;
    }
    // A count that grows with the square of the step; only the difference from the previous frame
    // is copied. Example: W = 640 at s = 512 gives Rnd(320 x 2.844) = 910 pixels a row in all.
    const int32_t total = Rnd(W * s * (s / 180.0) / 1024);
    const int32_t k = total - FRandomDone;
    FRandomDone = total;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t i = 0; i < k; ++i) {
        // Positions are random and may repeat, so a pixel copied twice counts twice.
        const int32_t x = common::Random(W);
        std::memcpy(FFrameRows[y] + 3 * x, FTargetRows[y] + 3 * x, 3);
      }
    return;
  }
  if (s == 0) {
    DrawAt(*FFrameBitmap, *FSourceBitmap, 0, 0);
    return;
  }
  // The same square growth for 8 x 8 blocks, of which there are (W x H) / 64.
  const int32_t total = Rnd(s * ((W * H) / 64) * (s / 180.0) / 1024);
  const int32_t k = total - FRandomDone;
  FRandomDone = total;
  for (int32_t i = 0; i < k; ++i) {
    const int32_t x = common::Random(W);
    const int32_t y = common::Random(H);
    // Blocks are aligned to multiples of 8 in both directions.
    Copy(*FFrameBitmap, *FTargetBitmap, Bounds(x & ~7, y & ~7, 8, 8));
  }
}

void TRVTransitionEffects::DrawBuiltIn() {
  const int32_t s = FStep, W = FWidth, H = FHeight, code = FTransition;
  TBitmap& frame = *FFrameBitmap;
  if (code <= 4) {
    // Code 4 fades the source to the background over the first half and the target in from it over
    // the second. Example: s = 768 fades in with weight 512.
    if (code == 4)
      Blend(s < 512 ? 2 * s : 2 * s - 1024, s < 512, s >= 512);
    else
      Blend(s, code == 2, code == 3);
    return;
  }
  if (code >= 17 && code <= 24) return RowEffect(s);
  if (code == 25 || code == 26) return RandomEffect(s);
  // Codes 28 and 30 draw the whole target first on every frame, so they skip the source.
  const bool drawsSource = code != 28 && code != 30;
  // Only the first frame starts from the source; each later one draws over the previous frame,
  // where the target's part only grows.
  if (s == 0 && drawsSource) DrawAt(frame, *FSourceBitmap, 0, 0);
  switch (code) {
    case 5:
    case 6: {
      // Example: W = 800 and s = 256 put the target's first 200 columns in place.
      const int32_t x = (s * W) >> 10;
      Copy(frame, *FTargetBitmap, Bounds(0, 0, x, H));
      if (code == 6) RedLine(frame, x, 0, x, H);
      break;
    }
    case 7:
    case 8: {
      // The target's right part, growing leftwards from the right edge.
      const int32_t x = Rnd(W * (1024 - s) / 1024.0);
      Copy(frame, *FTargetBitmap, Bounds(x, 0, Rnd(s * W / 1024.0), H));
      if (code == 8) RedLine(frame, x, 0, x, H);
      break;
    }
    case 9:
    case 10: {
      const int32_t y = Rnd(s * H / 1024.0);
      Copy(frame, *FTargetBitmap, Bounds(0, 0, W, y));
      if (code == 10) RedLine(frame, 0, y, W, y);
      break;
    }
    case 11:
    case 12: {
      const int32_t y = Rnd(H * (1024 - s) / 1024.0);
      Copy(frame, *FTargetBitmap, Bounds(0, y, W, Rnd(s * H / 1024.0)));
      if (code == 12) RedLine(frame, 0, y, W, y);
      break;
    }
    case 13:
    case 14:
    case 15:
    case 16: {
      // The target slides from an offset of (W, H) scaled by 1024 - s to the origin; codes 13 and
      // 15 come from the left, 14 and 16 from the right, 13 and 14 from above, 15 and 16 from
      // below.
      const int32_t dx = ((1024 - s) * W) >> 10, dy = ((1024 - s) * H) >> 10;
      DrawAt(frame, *FTargetBitmap, code == 13 || code == 15 ? -dx : dx, code == 13 || code == 14 ? -dy : dy);
      break;
    }
    case 27:
      // A centred rectangle of the target that grows. Example: 800 x 600 at s = 512 gives left
      // 200, top 150, 400 x 300.
      Copy(
          frame, *FTargetBitmap,
          Bounds(W / 2 - ((s * (W / 2)) >> 10), H / 2 - ((s * (H / 2)) >> 10), (s * W) >> 10, (s * H) >> 10));
      break;
    case 28: {
      const int32_t d = 1024 - s;
      DrawAt(frame, *FTargetBitmap, 0, 0);
      // The whole target is under a centred piece of the source that shrinks.
      Copy(
          frame, *FSourceBitmap,
          Bounds(W / 2 - ((d * (W / 2)) >> 10), H / 2 - ((d * (H / 2)) >> 10), (d * W) >> 10, (d * H) >> 10));
      break;
    }
    case 29:
    case 30: {
      const int32_t d = code == 29 ? s : 1024 - s;
      if (code == 30) DrawAt(frame, *FTargetBitmap, 0, 0);
      frame.Canvas().StretchMode = platform::smHalftone;
      frame.Canvas().CopyMode = platform::cmSrcCopy;
      // Code 29 stretches the target into a growing centred rectangle; 30 stretches the source
      // into a shrinking one over the target.
      frame.Canvas().StretchDraw(
          Bounds(W / 2 - ((d * (W / 2)) >> 10), H / 2 - ((d * (H / 2)) >> 10), (d * W) >> 10, (d * H) >> 10),
          code == 29 ? *FTargetBitmap : *FSourceBitmap);
      break;
    }
    default:
      break;
  }
}

// The rectangle of the image shown moves from FStartRect to FEndRect; a rectangle reaching out
// of the image is shown whole, fitted into the frame over the view's background.
void TRVTransitionEffects::PanZoom(int32_t s) {
  if (!FPanZoomSource) return;
  // Sides anywhere in the 32-bit range: their differences (up to 2^32 - 1) and the widths are
  // taken in floating point and 64 bits, never wrapped round.
  auto side = [s](int32_t a, int32_t b) {
    // Step 0 gives a, step 1024 gives b. Example: from 0 to 400 at s = 256 gives 0 + 256 x 400 /
    // 1024 = 100.
    return common::TruncInt(a - s * ((static_cast<double>(a) - b) / 1024.0));
  };
  int32_t left = side(FStartRect.Left, FEndRect.Left), top = side(FStartRect.Top, FEndRect.Top);
  int64_t width = int64_t(side(FStartRect.Right, FEndRect.Right)) - left;
  int64_t height = int64_t(side(FStartRect.Bottom, FEndRect.Bottom)) - top;
  const int32_t bw = FPanZoomSource->GetWidth(), bh = FPanZoomSource->GetHeight();
  bool clipped = false;
  // A negative left edge shortens the width by as much and starts at the image's left edge; the
  // same holds for the top.
  if (left < 0) {
    width += left;
    left = 0;
    clipped = true;
  }
  if (width > bw) {
    width = bw;
    clipped = true;
  }
  if (top < 0) {
    height += top;
    top = 0;
    clipped = true;
  }
  if (height > bh) {
    height = bh;
    clipped = true;
  }
  // Nothing of the image lies in the rectangle: the frame keeps its previous content.
  if (width <= 0 || height <= 0) return;
  TRect dest = Bounds(0, 0, FWidth, FHeight);
  if (clipped) {
    // The side with the larger share of the frame decides the scale. Example: 400 x 100 in an 800
    // x 600 frame gives scale 2, 800 x 200 at top 200.
    const double scale =
        double(width) / FWidth > double(height) / FHeight ? double(FWidth) / width : double(FHeight) / height;
    const int32_t dw = Rnd(width * scale), dh = Rnd(height * scale);
    dest =
        Bounds(common::TruncInt(FWidth / 2.0 - dw / 2.0), common::TruncInt(FHeight / 2.0 - dh / 2.0), dw, dh);
    // The background fills the whole frame first, so the parts around the fitted image show it.
    FOwner->PaintTransitionBackground(FFrameBitmap->Canvas(), FFrameBitmap.get());
  }
  // Unclipped, the rectangle is stretched over the whole frame, whatever its aspect.
  FPanZoomSource->RenderToTBitmap(FFrameBitmap.get(), dest.Left, dest.Top, dest.Width(), dest.Height(), left,
                                  top, int32_t(width), int32_t(height), 255, rfNone, rvlNormal);
}

}  // namespace rv

// ---- the view's side

namespace rv {

TRVTransitionEffects* TRastovaView::EnsureTransition() {
  // The engine is made on first use; the setters below make it, while the getters return an empty
  // handler when it does not exist yet.
  if (!FTransition) FTransition = std::make_unique<TRVTransitionEffects>(this);
  return FTransition.get();
}

void TRastovaView::WriteOnTransitionStop(TViewNotifyEvent Value) {
  EnsureTransition()->FOnTransitionStop = std::move(Value);
}

void TRastovaView::WriteOnTransitionStep(TRVHandler<void(TRastovaView*, int32_t)> Value) {
  EnsureTransition()->FOnTransitionStep = std::move(Value);
}

void TRastovaView::WriteOnTransitionPaint(
    TRVHandler<void(TRastovaView*, platform::TBitmap*, TRVTransitionEffects*, int32_t)> Value) {
  EnsureTransition()->SetOnTransitionPaint(std::move(Value));
}

TRastovaView::TViewNotifyEvent TRastovaView::ReadOnTransitionStop() {
  return FTransition ? FTransition->FOnTransitionStop : nullptr;
}

TRVHandler<void(TRastovaView*, int32_t)> TRastovaView::ReadOnTransitionStep() {
  return FTransition ? FTransition->FOnTransitionStep : nullptr;
}

TRVHandler<void(TRastovaView*, platform::TBitmap*, TRVTransitionEffects*, int32_t)>
TRastovaView::ReadOnTransitionPaint() {
  return FTransition ? FTransition->FOnTransitionPaint : nullptr;
}

void TRastovaView::PaintTransitionBackground(platform::TCanvas& Canvas, platform::TBitmap* Bitmap) {
  // With a bitmap the background fills the bitmap's size, otherwise the client area; the view's
  // wallpaper, gradient, chessboard and offsets are passed as they stand.
  const int32_t w = Bitmap ? Bitmap->Width() : ClientWidth(), h = Bitmap ? Bitmap->Height() : ClientHeight();
  PaintViewBackground(false, Canvas, Bitmap, FWallPaperStyle, FWallPaper.get(), FGradientEndColor,
                      FChessboardBrushStyle, FChessboardSize, FOffsetX, FOffsetY, FOffsetX + FDstWidth,
                      FOffsetY + FDstHeight, 0, 0, w, h, Background(), FBackgroundStyle);
}

}  // namespace rv
