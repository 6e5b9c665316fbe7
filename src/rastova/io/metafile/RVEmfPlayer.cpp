// Enhanced metafiles: the header, the record chain and the playback loop.
#include "rastova/io/metafile/RVEmfPlayer.h"

#include <uemf.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>

#include "common/Round.h"
#include "rastova/io/metafile/RVMetaDC.h"

namespace rv {

namespace {

constexpr uint32_t kHeaderMin = U_SIZE_EMRHEADER_MIN;  // 88 bytes, the header of the first files
static_assert(kHeaderMin == 88);
static_assert(sizeof(U_EMRHEADER) == 108);
static_assert(offsetof(U_EMRHEADER, dSignature) == 40);
static_assert(offsetof(U_EMRHEADER, szlDevice) == 72);

// Where a walk through the record chain ended, and the records it went through and where the last
// of them ends.
struct TChainWalk {
  TRVChainEnd End = TRVChainEnd::DataEnd;
  uint64_t Records = 0, Bytes = 0;
};

// Walks the record chain from `offset`: each record's type and bytes to `visit`, until the
// end-of-file record.
template <class Visit>
TChainWalk WalkRecords(std::span<const uint8_t> data, size_t offset, Visit&& visit) {
  const TRVMetaRecord all(data.data(), data.size());
  TChainWalk walk;
  while (offset < data.size()) {
    if (!all.Has(offset, 8)) return {TRVChainEnd::InsideRecord, walk.Records, offset};
    const uint32_t type = all.U32(offset), size = all.U32(offset + 4);
    if (size < 8 || size % 4 != 0) return {TRVChainEnd::Damaged, walk.Records, offset};
    if (!all.Has(offset, size)) return {TRVChainEnd::InsideRecord, walk.Records, offset};
    visit(type, TRVMetaRecord(data.data() + offset, size));
    ++walk.Records;
    offset += size;
    if (type == U_EMR_EOF) return {TRVChainEnd::EndRecord, walk.Records, offset};
  }
  walk.Bytes = offset;
  return walk;
}

// Whether a file whose chain ends with the data, its end record missing, holds fewer records (the
// header's among them) or bytes than the header counts (nRecords at 52, nBytes at 48): the file is cut short.
// The end record aside: it is 20 bytes and the palette the header counts (nPalEntries at 68), and a file
// missing only that record is drawn.
bool ShortOfHeader(const TRVMetaRecord& all, uint64_t records, uint64_t bytes) {
  const uint64_t endRecord = 20 + 4 * uint64_t(all.U32(68));
  return records + 1 < uint64_t(all.U32(52)) || bytes + endRecord < uint64_t(all.U32(48));
}

// What a record does for the picture.
enum class TRole { Nothing, Drawn, Undrawn };

// The records the player draws.
// clang-format off
constexpr uint32_t kDrawn[] = {
    U_EMR_POLYBEZIER, U_EMR_POLYGON, U_EMR_POLYLINE, U_EMR_POLYBEZIERTO, U_EMR_POLYLINETO,
    U_EMR_POLYPOLYLINE, U_EMR_POLYPOLYGON, U_EMR_SETPIXELV, U_EMR_ANGLEARC, U_EMR_ELLIPSE,
    U_EMR_RECTANGLE, U_EMR_ROUNDRECT, U_EMR_ARC, U_EMR_CHORD, U_EMR_PIE, U_EMR_EXTFLOODFILL,
    U_EMR_LINETO, U_EMR_ARCTO, U_EMR_POLYDRAW, U_EMR_FILLPATH, U_EMR_STROKEANDFILLPATH,
    U_EMR_STROKEPATH, U_EMR_FILLRGN, U_EMR_FRAMERGN, U_EMR_INVERTRGN, U_EMR_PAINTRGN, U_EMR_BITBLT,
    U_EMR_STRETCHBLT, U_EMR_MASKBLT, U_EMR_PLGBLT, U_EMR_SETDIBITSTODEVICE, U_EMR_STRETCHDIBITS,
    U_EMR_EXTTEXTOUTA, U_EMR_EXTTEXTOUTW, U_EMR_POLYBEZIER16, U_EMR_POLYGON16, U_EMR_POLYLINE16,
    U_EMR_POLYBEZIERTO16, U_EMR_POLYLINETO16, U_EMR_POLYPOLYLINE16, U_EMR_POLYPOLYGON16,
    U_EMR_POLYDRAW16, U_EMR_POLYTEXTOUTA, U_EMR_POLYTEXTOUTW, U_EMR_SMALLTEXTOUT, U_EMR_ALPHABLEND,
    U_EMR_TRANSPARENTBLT, U_EMR_GRADIENTFILL};
// clang-format on
// The records of figures given by their points (lines, polygons, curves, and poly-polygons of them),
// whose bytes buy work on each row of the picture (ShareByteWork).
// clang-format off
constexpr uint32_t kFigures[] = {
    U_EMR_POLYBEZIER, U_EMR_POLYGON, U_EMR_POLYLINE, U_EMR_POLYBEZIERTO, U_EMR_POLYLINETO,
    U_EMR_POLYPOLYLINE, U_EMR_POLYPOLYGON, U_EMR_POLYDRAW, U_EMR_POLYBEZIER16, U_EMR_POLYGON16,
    U_EMR_POLYLINE16, U_EMR_POLYBEZIERTO16, U_EMR_POLYLINETO16, U_EMR_POLYPOLYLINE16,
    U_EMR_POLYPOLYGON16, U_EMR_POLYDRAW16};
// clang-format on
// Records that draw, which the player does not: OpenGL records and escapes to the device.
constexpr uint32_t kUndrawn[] = {U_EMR_GLSRECORD, U_EMR_GLSBOUNDEDRECORD, U_EMR_DRAWESCAPE, U_EMR_EXTESCAPE,
                                 U_EMR_NAMEDESCAPE};

// Whether the EMF+ records in a comment (from byte 16: a 16-bit type, 16-bit flags, a 32-bit size
// of at least 12 bytes, the data's size) include one that draws: clearing the picture, the
// figures, images and strings.
bool EmfPlusDraws(const TRVMetaRecord& comment) {
  uint64_t at = 16;
  while (comment.Has(at, 12)) {
    const uint16_t type = comment.U16(at);
    const uint32_t size = comment.U32(at + 4);
    if ((type >= 0x4009 && type <= 0x401C) || type == 0x4036 || type == 0x4037) return true;
    if (size < 12) return false;
    at += size;
  }
  return false;
}

// The records that carry a picture.
// clang-format off
constexpr uint32_t kWithPicture[] = {
    U_EMR_BITBLT, U_EMR_STRETCHBLT, U_EMR_MASKBLT, U_EMR_PLGBLT, U_EMR_SETDIBITSTODEVICE,
    U_EMR_STRETCHDIBITS, U_EMR_ALPHABLEND, U_EMR_TRANSPARENTBLT, U_EMR_CREATEMONOBRUSH,
    U_EMR_CREATEDIBPATTERNBRUSHPT, U_EMR_EXTCREATEPEN};
// clang-format on

TRole Role(uint32_t type, const TRVMetaRecord& r) {
  if (std::ranges::find(kDrawn, type) != std::end(kDrawn)) return TRole::Drawn;
  if (std::ranges::find(kUndrawn, type) != std::end(kUndrawn)) return TRole::Undrawn;
  if (type != U_EMR_COMMENT) return TRole::Nothing;
  // The data's size at 8, its kind at 12: EMF+ records, or a public comment holding a picture of
  // another format (a WMF, or several formats such as PostScript).
  const uint32_t kind = r.U32(12), publicKind = r.U32(16);
  if (kind == U_EMR_COMMENT_EMFPLUSRECORD) return EmfPlusDraws(r) ? TRole::Undrawn : TRole::Nothing;
  if (kind == U_EMR_COMMENT_PUBLIC &&
      (publicKind == U_EMR_COMMENT_WINDOWS_METAFILE || publicKind == U_EMR_COMMENT_MULTIFORMATS))
    return TRole::Undrawn;
  return TRole::Nothing;
}

const TRVEmfHandlers& Handlers() {
  static const TRVEmfHandlers handlers = [] {
    TRVEmfHandlers h{};
    AddEmfStateHandlers(h);
    AddEmfObjectHandlers(h);
    AddEmfDrawingHandlers(h);
    AddEmfPictureHandlers(h);
    return h;
  }();
  return handlers;
}

}  // namespace

bool EmfRecordCarriesPicture(uint32_t type) {
  return std::ranges::find(kWithPicture, type) != std::end(kWithPicture);
}

// The bytes of a record that buy its share of work (a picture's own bytes pay for decoding it; a
// record the player passes over draws nothing), and whether it is a figure given by its points.
uint64_t BuyingBytes(uint32_t type, const TRVMetaRecord& record, bool& figure) {
  const TRVEmfHandlers& handlers = Handlers();
  const bool handled = type < handlers.size() && handlers[type];
  figure = std::ranges::find(kFigures, type) != std::end(kFigures);
  return !handled                         ? 0
         : EmfRecordCarriesPicture(type) ? record.Size() - PictureExcess(record)
                                          : record.Size();
}

bool CheckEmf(std::span<const uint8_t> data, TRVEmfHeader& header) {
  header = TRVEmfHeader{};
  const TRVMetaRecord all(data.data(), data.size());
  // The type and the signature make the data an EMF; one that holds less than its header, or than
  // the records its header counts, is cut short.
  auto fail = [&](TRVLoadEnd fault) {
    header.Fault = fault;
    return false;
  };
  // The header record's type with less than its signature after it: an EMF cut there (a WMF's header
  // begins with the words 1 or 2, then 9).
  if (all.Has(0, 4) && !all.Has(0, 44) && all.U32(0) == U_EMR_HEADER) return fail(TRVLoadEnd::CutShort);
  if (!all.Has(0, 44) || all.U32(0) != U_EMR_HEADER || all.U32(40) != U_ENHMETA_SIGNATURE) return false;
  const uint32_t size = all.U32(4);
  if (!all.Has(0, std::max(size, kHeaderMin))) return fail(TRVLoadEnd::CutShort);
  if (size < kHeaderMin || size % 4 != 0) return fail(TRVLoadEnd::Damaged);
  bool drawn = false, undrawn = false;
  const TChainWalk walk = WalkRecords(data, size, [&](uint32_t type, const TRVMetaRecord& record) {
    const TRole role = Role(type, record);
    drawn = drawn || role == TRole::Drawn;
    undrawn = undrawn || role == TRole::Undrawn;
    bool figure = false;
    const int64_t bytes = int64_t(BuyingBytes(type, record, figure));
    (figure ? header.Buying.Figures : header.Buying.Others) += bytes;
  });
  if (walk.End == TRVChainEnd::Damaged) return fail(TRVLoadEnd::Damaged);
  if (walk.End == TRVChainEnd::InsideRecord) return fail(TRVLoadEnd::CutShort);
  if (walk.End == TRVChainEnd::DataEnd && ShortOfHeader(all, 1 + walk.Records, walk.Bytes))
    return fail(TRVLoadEnd::CutShort);
  header.OnlyUndrawn = undrawn && !drawn;
  const int64_t left = all.I32(8), top = all.I32(12), right = all.I32(16), bottom = all.I32(20);
  header.Width = common::SaturateInt32(std::llabs(right - left) + 1);
  header.Height = common::SaturateInt32(std::llabs(bottom - top) + 1);
  header.Reference = QRectF(double(std::min(left, right)), double(std::min(top, bottom)),
                            double(std::llabs(right - left) + 1), double(std::llabs(bottom - top) + 1));
  const int32_t deviceX = all.I32(72), deviceY = all.I32(76), mmX = all.I32(80), mmY = all.I32(84);
  const double screen = 96 / 25.4;
  header.UnitsPerMm = QPointF(deviceX > 0 && mmX > 0 ? double(deviceX) / mmX : screen,
                              deviceY > 0 && mmY > 0 ? double(deviceY) / mmY : screen);
  return true;
}

void PlayEmf(std::span<const uint8_t> data, TRVMetaDC& dc) {
  const TRVMetaRecord all(data.data(), data.size());
  if (!all.Has(0, kHeaderMin)) return;
  TRVEmfPlay play{dc, {}};
  const TRVEmfHandlers& handlers = Handlers();
  WalkRecords(data, all.U32(4), [&](uint32_t type, const TRVMetaRecord& record) {
    const bool handled = type < handlers.size() && handlers[type];
    bool figure = false;
    const uint64_t bytes = BuyingBytes(type, record, figure);
    if (!dc.NextRecord(int64_t(bytes), figure)) return;  // stopped at its budget or ceiling, or cancelled
    if (handled) handlers[type](play, record);
  });
}

}  // namespace rv
