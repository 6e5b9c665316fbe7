// Windows metafiles: the headers, the record chain and the playback loop.
#include "rastova/io/metafile/RVWmfPlayer.h"

#include <uwmf.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>

#include "common/Round.h"
#include "rastova/io/metafile/RVMetaDC.h"

namespace rv {

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint64_t kPlaceableSize = 22;
constexpr uint64_t kHeaderSize = 18;
// Pixels per inch of the screen a metafile's units are converted to.
constexpr int64_t kScreenDpi = 96;

uint64_t HeaderStart(const TRVMetaRecord& all) {
  return all.Has(0, 4) && all.U32(0) == kPlaceableKey ? kPlaceableSize : 0;
}

// Walks the record chain from `offset`: each record's function and bytes to `visit`, until the
// end-of-file record. How the chain ended, and where its last record ends (`end`).
template <class Visit>
TRVChainEnd WalkRecords(std::span<const uint8_t> data, uint64_t offset, Visit&& visit,
                        uint64_t* end = nullptr) {
  const TRVMetaRecord all(data.data(), data.size());
  auto ended = [&](TRVChainEnd how) {
    if (end) *end = offset;
    return how;
  };
  while (offset < data.size()) {
    if (!all.Has(offset, 6)) return ended(TRVChainEnd::InsideRecord);
    const uint64_t bytes = uint64_t(all.U32(offset)) * 2;
    const uint16_t function = all.U16(offset + 4);
    if (bytes < 6) return ended(TRVChainEnd::Damaged);
    if (!all.Has(offset, bytes)) return ended(TRVChainEnd::InsideRecord);
    visit(function, TRVMetaRecord(data.data() + offset, size_t(bytes)));
    offset += bytes;
    if (function == 0) return ended(TRVChainEnd::EndRecord);
  }
  return ended(TRVChainEnd::DataEnd);
}

// What a record does for the picture.
enum class TRole { Nothing, Drawn, Undrawn };

// The records the player draws, by the low byte of their function.
// clang-format off
constexpr uint8_t kDrawn[] = {
    U_WMR_LINETO, U_WMR_RECTANGLE, U_WMR_ELLIPSE, U_WMR_ROUNDRECT, U_WMR_ARC, U_WMR_CHORD, U_WMR_PIE,
    U_WMR_SETPIXEL, U_WMR_POLYGON, U_WMR_POLYLINE, U_WMR_POLYPOLYGON, U_WMR_FILLREGION,
    U_WMR_PAINTREGION, U_WMR_INVERTREGION, U_WMR_FRAMEREGION, U_WMR_FLOODFILL, U_WMR_EXTFLOODFILL,
    U_WMR_PATBLT, U_WMR_DIBBITBLT, U_WMR_DIBSTRETCHBLT, U_WMR_STRETCHDIB, U_WMR_SETDIBTODEV,
    U_WMR_TEXTOUT, U_WMR_EXTTEXTOUT};
// clang-format on

// The records of figures given by their points, by the low byte of their function, whose bytes buy
// work on each row of the picture (ShareByteWork).
constexpr uint8_t kFigures[] = {U_WMR_POLYGON, U_WMR_POLYLINE, U_WMR_POLYPOLYGON};

// The records that carry a picture, by the low byte of their function.
// clang-format off
constexpr uint8_t kWithPicture[] = {
    U_WMR_BITBLT, U_WMR_STRETCHBLT, U_WMR_DIBBITBLT, U_WMR_DIBSTRETCHBLT, U_WMR_STRETCHDIB,
    U_WMR_SETDIBTODEV, U_WMR_DIBCREATEPATTERNBRUSH, U_WMR_CREATEPATTERNBRUSH};
// clang-format on

TRole Role(uint16_t function, const TRVMetaRecord& r) {
  const uint8_t type = uint8_t(function & U_WMR_MASK);
  if (std::ranges::find(kDrawn, type) != std::end(kDrawn)) return TRole::Drawn;
  switch (type) {
    case U_WMR_BITBLT:
    case U_WMR_STRETCHBLT:
      // A device-dependent bitmap is not drawn; without a bitmap the record fills.
      return WmfBlitHasBitmap(r) ? TRole::Undrawn : TRole::Drawn;
    case U_WMR_ESCAPE:
    case U_WMR_DRAWTEXT:
      return TRole::Undrawn;
    default:
      return TRole::Nothing;
  }
}

const TRVWmfHandlers& Handlers() {
  static const TRVWmfHandlers handlers = [] {
    TRVWmfHandlers h{};
    AddWmfStateHandlers(h);
    AddWmfObjectHandlers(h);
    AddWmfDrawingHandlers(h);
    AddWmfPictureHandlers(h);
    return h;
  }();
  return handlers;
}

}  // namespace

bool WmfRecordCarriesPicture(uint16_t function) {
  return std::ranges::find(kWithPicture, uint8_t(function & U_WMR_MASK)) != std::end(kWithPicture);
}

namespace {

// The bytes of a record that buy its share of work (a picture's own bytes pay for decoding it; a
// record the player passes over, an escape, draws nothing), and whether it is a figure given by its
// points.
uint64_t BuyingBytes(uint16_t function, const TRVMetaRecord& record, bool& figure) {
  const TRVWmfHandler h = Handlers()[function & U_WMR_MASK];
  figure = std::ranges::find(kFigures, uint8_t(function & U_WMR_MASK)) != std::end(kFigures);
  return !h                                    ? 0
         : WmfRecordCarriesPicture(function) ? record.Size() - PictureExcess(record)
                                              : record.Size();
}

}  // namespace

bool CheckWmf(std::span<const uint8_t> data, TRVWmfHeader& header) {
  header = TRVWmfHeader{};
  const TRVMetaRecord all(data.data(), data.size());
  const uint64_t start = HeaderStart(all);
  auto fail = [&](TRVLoadEnd fault) {
    header.Fault = fault;
    return false;
  };
  if (!all.Has(start, kHeaderSize)) return fail(start > 0 ? TRVLoadEnd::CutShort : TRVLoadEnd::Untold);
  const uint16_t type = all.U16(start), words = all.U16(start + 2);
  if ((type != 1 && type != 2) || words != 9)
    return fail(start > 0 ? TRVLoadEnd::Damaged : TRVLoadEnd::Untold);
  bool drawn = false, undrawn = false;
  uint64_t end = 0;
  const TRVChainEnd chain = WalkRecords(
      data, start + kHeaderSize,
      [&](uint16_t function, const TRVMetaRecord& record) {
        const TRole role = Role(function, record);
        drawn = drawn || role == TRole::Drawn;
        undrawn = undrawn || role == TRole::Undrawn;
        bool figure = false;
        const int64_t bytes = int64_t(BuyingBytes(function, record, figure));
        (figure ? header.Buying.Figures : header.Buying.Others) += bytes;
      },
      &end);
  if (chain == TRVChainEnd::Damaged) return fail(TRVLoadEnd::Damaged);
  if (chain == TRVChainEnd::InsideRecord) return fail(TRVLoadEnd::CutShort);
  // A chain that ends with the data, its end record (3 words) missing, short of the size in words
  // the header gives (mtSize, at 6): cut short; a file that lacks only the end record is drawn.
  // Writers count that size with the placeable header (Inkscape) or without it (LibreOffice): the
  // file is held to the smaller.
  if (chain == TRVChainEnd::DataEnd && end + 6 < 2 * uint64_t(all.U32(start + 6)))
    return fail(TRVLoadEnd::CutShort);
  header.OnlyUndrawn = undrawn && !drawn;
  if (start == 0) return true;  // no size
  header.Placeable = true;
  const int64_t left = all.I16(6), top = all.I16(8), right = all.I16(10), bottom = all.I16(12);
  const int64_t inch = std::max<int64_t>(1, all.U16(14));
  header.Width = common::SaturateInt32(std::llabs(right - left) * kScreenDpi / inch);
  header.Height = common::SaturateInt32(std::llabs(bottom - top) * kScreenDpi / inch);
  header.Reference = QRectF(double(std::min(left, right)), double(std::min(top, bottom)),
                            double(std::llabs(right - left)), double(std::llabs(bottom - top)));
  header.UnitsPerMm = QPointF(inch / 25.4, inch / 25.4);
  return true;
}

void PlayWmf(std::span<const uint8_t> data, TRVMetaDC& dc) {
  const TRVMetaRecord all(data.data(), data.size());
  TRVWmfHeader header;
  if (!CheckWmf(data, header) || header.Reference.isEmpty()) return;
  // The box is the window at first, mapped onto the whole picture.
  TRVMetaState& state = dc.State();
  state.MapMode = U_MM_ANISOTROPIC;
  state.WindowOrg = state.ViewportOrg = header.Reference.topLeft();
  state.WindowExt = state.ViewportExt = QPointF(header.Reference.width(), header.Reference.height());
  TRVWmfPlay play{dc, {}};
  const TRVWmfHandlers& handlers = Handlers();
  WalkRecords(data, HeaderStart(all) + kHeaderSize, [&](uint16_t function, const TRVMetaRecord& record) {
    const TRVWmfHandler h = handlers[function & U_WMR_MASK];
    bool figure = false;
    const uint64_t bytes = BuyingBytes(function, record, figure);
    if (!dc.NextRecord(int64_t(bytes), figure)) return;  // stopped at its budget or ceiling, or cancelled
    if (h) h(play, record);
  });
}

}  // namespace rv
