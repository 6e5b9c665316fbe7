#pragma once
// The metafile player of this platform: WMF and EMF files read, checked and drawn through
// QPainter (RVEmfPlayer.h, RVWmfPlayer.h), behind the import's metafile interface
// (RVMetafile.h).
//
// Loading reads the data from the stream's position to its end (at most kMaxMetafileBytes,
// read in pieces, so that only bytes the stream has are held) and checks the headers and the
// whole record chain; a damaged file, or one cut short (its records ending inside one, or before the
// records or bytes its header counts), is refused there, before anything is drawn or a picture
// allocated, and LoadFault tells which. The picture's own size: an EMF's bounds, |right - left| + 1 by
// |bottom - top| + 1; a WMF's placeable header, |right - left| x |bottom - top| units at 96 pixels per inch
// (0 units per inch read as 1); a WMF without that header loads with size 0 and cannot be drawn. Nor can a
// metafile whose records that draw are all ones the player does not draw (an EMF whose picture is only in
// EMF+ records, a WMF of escapes): it would show as a blank picture. A metafile without any record that draws
// is drawn, blank, as the picture it is.
//
// Drawing is charged against a budget of work a playback (RVMetaDC.h, MetafileWorkBudget), counted
// in pixels filled with a plain colour: kWorkPerPixel for each pixel of the picture and at least
// kMinWork, at most kMaxWork, and kMinGlyphs glyphs laid out; each record buys besides, for itself
// alone, up to ShareByteWork of work and a glyph for each of its bytes of what it draws (a picture's
// own bytes pay only for decoding it; the records the player passes over buy nothing). Each playback
// prices the file first, its records played through the device context's own charges onto a device
// without pixels (TMetaPass::Pricing in RVMetaDC.h): a file whose price does not fit the budget is
// refused before anything is drawn. A file whose drawing still does not fit (what the drawing
// measures as it runs, beyond the price) is drawn as far as it fits and then fails, as a damaged one
// does; and the load's ceiling of processor time (RVDrawBudget.h), set by the picture's size and the
// file's length alone (MetafileCeilingWork), stands behind both.
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <cstdint>
#include <vector>

#include "rastova/core/RVProgressRec.h"
#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/io/metafile/RVMetafile.h"

class QPainter;

namespace rv {

class TStream;

constexpr int64_t kMaxMetafileBytes = int64_t(1) << 30;

class TRVMetafilePlayer : public TRVMetafile {
 public:
  // Reads and checks the metafile at the stream's position; false (size 0) for data that are
  // no metafile or a damaged one. The stream's position is left where it was.
  bool LoadFromStream(TStream& stream);
  bool LoadFromBytes(std::vector<uint8_t> bytes);
  // Why the last load was refused: the data are cut short (they end inside a header or a record,
  // or hold fewer records or bytes than the header counts), or damaged; Untold when they loaded or
  // are no metafile.
  TRVLoadEnd LoadFault() const { return fault_; }

  // Loaded, with a size, and not only of records the player does not draw.
  bool Drawable() const override;
  // Draws over Width x Height pixels of the canvas from (left, top), within the canvas's clip
  // region; the binary raster operations need a pf32bit bitmap. False also when the drawing did
  // not fit its budget: the picture is incomplete.
  bool Draw(platform::TCanvas& canvas, int32_t left, int32_t top) override;
  // Plays the metafile onto the painter over `target`, once it is priced within its budget; false
  // when nothing was played, when its price passed the budget (nothing drawn) or the drawing stopped
  // at its budget.
  bool Play(QPainter& painter, const QRect& target) const;
  // The budget of a playback over `target`, and the work the last playback charged (its pixels,
  // and all of it).
  TMetaWork Budget(const QRect& target) const;
  int64_t WorkBudget(const QRect& target) const { return Budget(target).Work; }
  // The most a playback over `target` may be allowed: its budget and the share of every byte of the
  // file.
  TMetaWork MostBudget(const QRect& target) const;
  // What the last playback's budget came to: the picture's, and the shares its records bought
  // (as far as it went).
  const TMetaWork& LastAllowed() const { return lastAllowed_; }
  // The ceiling of a load that draws the file over `width` x `height` pixels, in units of work
  // (MetafileCeilingWork).
  int64_t CeilingWork(int32_t width, int32_t height) const override;
  int64_t LastWork() const { return lastWork_.Work; }
  const TMetaWork& LastSpent() const { return lastWork_; }
  // The last playback's price (as far as it went), and whether its drawing began (the price fit).
  const TMetaWork& LastPrice() const { return lastPrice_; }
  bool LastDrew() const { return lastDrew_; }
  // Why the last playback stopped before its end: at its budget, past its ceiling of processor
  // time, or cancelled through Cancel (None: it was played whole, or not at all).
  enum class TStop { None, Budget, Ceiling, Cancelled };
  TStop LastStop() const { return lastStop_; }

 private:
  std::vector<uint8_t> bytes_;
  // The bytes of its records that buy work for themselves (the ceiling counts them).
  TMetaBuyingBytes buying_;
  bool loaded_ = false;
  TRVLoadEnd fault_ = TRVLoadEnd::Untold;
  bool onlyUndrawn_ = false;
  // The rectangle of the metafile's own units drawn onto the target, and those units per
  // millimetre.
  QRectF reference_;
  QPointF unitsPerMm_;
  mutable TMetaWork lastWork_, lastPrice_, lastAllowed_;
  mutable TStop lastStop_ = TStop::None;
  mutable bool lastDrew_ = false;
  // Plays the records into the device context; false when it stopped before their end (and why).
  bool PlayRecords(TRVMetaDC& dc) const;
};

}  // namespace rv
