// The metafile player: loading and checking, and drawing onto a canvas or a painter.
#include "rastova/io/metafile/RVMetafilePlayer.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <optional>

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Canvas.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/metafile/RVEmfPlayer.h"
#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/io/metafile/RVWmfPlayer.h"

namespace rv {

namespace {

// A device of the size and resolution of another that holds no pixels: its engine does nothing
// with what it is given. A pricing plays onto it, so that no path of the playback can draw.
class TPricingEngine : public QPaintEngine {
 public:
  // Claiming every feature keeps QPainter from turning calls it thinks the engine lacks into other
  // primitives, so each call reaches one of the empty overrides below and draws nothing.
  TPricingEngine() : QPaintEngine(AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return User; }
  void updateState(const QPaintEngineState&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawRects(const QRectF*, int) override {}
  void drawLines(const QLineF*, int) override {}
  void drawPoints(const QPointF*, int) override {}
  void drawEllipse(const QRectF&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTextItem(const QPointF&, const QTextItem&) override {}
};

// Reports the metrics of the real target device (size, millimetres, depth, resolution), so a
// pricing pass maps units and measures text as the drawing pass will, yet owns no pixels.
class TPricingDevice : public QPaintDevice {
 public:
  explicit TPricingDevice(const QPaintDevice& like) : like_(like) {}
  // The engine is mutable because paintEngine is const; each device owns one engine, used by the
  // one painter opened on it.
  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return like_.width();
      case PdmHeight:
        return like_.height();
      case PdmWidthMM:
        return like_.widthMM();
      case PdmHeightMM:
        return like_.heightMM();
      case PdmNumColors:
        return like_.colorCount();
      case PdmDepth:
        return like_.depth();
      case PdmDpiX:
        return like_.logicalDpiX();
      case PdmDpiY:
        return like_.logicalDpiY();
      case PdmPhysicalDpiX:
        return like_.physicalDpiX();
      case PdmPhysicalDpiY:
        return like_.physicalDpiY();
      // The pixel ratio is fixed at 1, and the scaled ratio is given in Qt's fixed-point scale.
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return int(QPaintDevice::devicePixelRatioFScale());
      default:
        return 0;
    }
  }

 private:
  // Held by reference: the device it copies must outlive this one, as the painter's device does
  // for the whole pricing scope in Play.
  const QPaintDevice& like_;
  mutable TPricingEngine engine_;
};

}  // namespace

bool TRVMetafilePlayer::LoadFromStream(TStream& stream) {
  const int64_t start = stream.GetPosition();
  // Read in pieces: a stream that claims more than it holds costs only what it holds.
  std::vector<uint8_t> bytes;
  constexpr int64_t kPiece = int64_t(1) << 20;
  // Pieces of 1 MiB up to kMaxMetafileBytes: a 2.5 MiB stream reads 1 MiB, 1 MiB, then asks 1 MiB
  // and gets 0.5 MiB, trims to 2.5 MiB and stops. A negative read counts as 0 bytes.
  while (int64_t(bytes.size()) < kMaxMetafileBytes) {
    const size_t have = bytes.size();
    const int64_t want = std::min<int64_t>(kPiece, kMaxMetafileBytes - int64_t(have));
    bytes.resize(have + size_t(want));
    const int64_t got = stream.Read(bytes.data() + have, want);
    bytes.resize(have + size_t(std::max<int64_t>(got, 0)));
    if (got < want) break;
  }
  // The position goes back to where the read began, whatever the load's outcome.
  stream.SetPosition(start);
  return LoadFromBytes(std::move(bytes));
}

// Every field is reset before checking, so a refused load leaves the player undrawable with size 0
// and no bytes from an earlier load.
bool TRVMetafilePlayer::LoadFromBytes(std::vector<uint8_t> bytes) {
  bytes_.clear();
  buying_ = {};
  loaded_ = false;
  fault_ = TRVLoadEnd::Untold;
  onlyUndrawn_ = false;
  Width = Height = 0;
  Enhanced = false;
  reference_ = QRectF();
  TRVEmfHeader emf;
  TRVWmfHeader wmf;
  // An EMF is tried first; the WMF check runs only for data that are not an EMF.
  if (CheckEmf(bytes, emf)) {
    Enhanced = true;
    Width = emf.Width;
    Height = emf.Height;
    reference_ = emf.Reference;
    unitsPerMm_ = emf.UnitsPerMm;
    onlyUndrawn_ = emf.OnlyUndrawn;
    buying_ = emf.Buying;
  } else if (CheckWmf(bytes, wmf)) {
    Width = wmf.Width;
    Height = wmf.Height;
    reference_ = wmf.Reference;
    unitsPerMm_ = wmf.UnitsPerMm;
    onlyUndrawn_ = wmf.OnlyUndrawn;
    buying_ = wmf.Buying;
  } else {
    // An EMF's fault, or a WMF's: data that are neither tell none, and no data at all are cut short.
    fault_ = emf.Fault != TRVLoadEnd::Untold ? emf.Fault : wmf.Fault;
    // Empty input is reported as cut short, whatever either check said.
    if (bytes.empty()) fault_ = TRVLoadEnd::CutShort;
    return false;
  }
  // The bytes are kept only once a check has passed, and playback reads them in place.
  bytes_ = std::move(bytes);
  loaded_ = true;
  return true;
}

// Width and Height are not tested here: Draw tests them, and Play draws over the target it is
// given.
bool TRVMetafilePlayer::Drawable() const {
  return loaded_ && !onlyUndrawn_ && reference_.width() > 0 && reference_.height() > 0;
}

TMetaWork TRVMetafilePlayer::Budget(const QRect& target) const {
  return MetafileWorkBudget(target.width(), target.height());
}

// Each byte of the file adds its full share: a 1000-byte file raises the work by 1000 ×
// ShareByteWork(target height) and the glyphs by 1000 / kBytesPerGlyph.
TMetaWork TRVMetafilePlayer::MostBudget(const QRect& target) const {
  const TMetaWork budget = Budget(target);
  const double bytes = double(bytes_.size());
  return {DrawUnits(double(budget.Work) + bytes * double(ShareByteWork(target.height()))),
          DrawUnits(double(budget.Glyphs) + bytes / kBytesPerGlyph)};
}

int64_t TRVMetafilePlayer::CeilingWork(int32_t width, int32_t height) const {
  return MetafileCeilingWork(width, height, buying_);
}

// The stop reason is chosen in order: cancellation first, then the ceiling, and otherwise the
// budget.
bool TRVMetafilePlayer::PlayRecords(TRVMetaDC& dc) const {
  dc.SetCancel(Cancel);
  if (Enhanced)
    PlayEmf(bytes_, dc);
  else
    PlayWmf(bytes_, dc);
  dc.EndRecords();
  lastWork_ = dc.Spent();
  lastAllowed_ = dc.Allowed();
  if (dc.Exhausted())
    lastStop_ = dc.Cancelled() ? TStop::Cancelled : dc.PastCeiling() ? TStop::Ceiling : TStop::Budget;
  return !dc.Exhausted();
}

// The results of the last playback are cleared first, so an early refusal leaves none of an
// earlier call's numbers.
bool TRVMetafilePlayer::Play(QPainter& painter, const QRect& target) const {
  lastWork_ = lastPrice_ = lastAllowed_ = {};
  lastStop_ = TStop::None;
  lastDrew_ = false;
  if (!Drawable() || target.isEmpty() || !painter.device()) return false;
  // The pricing and the drawing count against one ceiling: the load's, or, played alone, their own,
  // set by the picture's size and the file's length.
  std::optional<TRVDrawCeiling> alone;
  // A ceiling of its own is made only when no load's ceiling is current; it lives to the end of
  // Play, so the pricing and the drawing both count against it.
  if (!TRVDrawCeiling::Current()) alone.emplace(CeilingWork(target.width(), target.height()));
  const TMetaWork budget = Budget(target);
  {
    // The scope ends the pricing painter before the drawing begins. The clip is copied so that the
    // records are priced under the clip the drawing will use.
    TPricingDevice device(*painter.device());
    QPainter pricer(&device);
    if (painter.hasClipping()) pricer.setClipRegion(painter.clipRegion());
    TRVMetaDC dc(pricer, target, reference_, unitsPerMm_, budget, TMetaPass::Pricing);
    const bool fits = PlayRecords(dc);
    lastPrice_ = lastWork_;
    // The price is recorded even when it does not fit; LastDrew then stays false.
    if (!fits) return false;
  }
  lastDrew_ = true;
  // The drawing uses the same budget the pricing was measured against.
  TRVMetaDC dc(painter, target, reference_, unitsPerMm_, budget, TMetaPass::Priced);
  return PlayRecords(dc);
}

bool TRVMetafilePlayer::Draw(platform::TCanvas& canvas, int32_t left, int32_t top) {
  // The right and bottom edges must fit 32 bits: with left = INT32_MAX - 10 and Width = 20 the
  // drawing is refused.
  if (!Drawable() || Width <= 0 || Height <= 0 || int64_t(left) + Width > INT32_MAX ||
      int64_t(top) + Height > INT32_MAX)
    return false;
  QImage image = canvas.Bitmap().Image();
  // Indexed and one-bit images are refused before any painter is opened.
  if (image.isNull() || image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono)
    return false;
  const QRect target(left, top, Width, Height);
  bool whole = false;
  {
    // The painter is scoped so that it ends before the change is reported.
    QPainter painter(&image);
    if (!painter.isActive()) return false;
    if (canvas.ClipRegion()) painter.setClipRegion(*canvas.ClipRegion());
    whole = Play(painter, target);
  }
  // The area is reported changed even when Play failed, because a drawing stopped at its budget
  // may already have drawn part of the picture.
  canvas.NotifyChanged(platform::TRect{left, top, left + Width, top + Height});
  return whole;
}

}  // namespace rv
