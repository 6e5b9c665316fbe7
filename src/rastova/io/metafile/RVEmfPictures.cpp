// Enhanced metafile records that draw bitmaps (bit and stretch blits, stretched device-independent
// bitmaps, bitmaps set to the device, blended, keyed, masked and turned transfers) and text (in
// both encodings).
#include <uemf.h>

#include <string>
#include <vector>

#include "common/CodePage.h"
#include "rastova/io/metafile/RVEmfPlayer.h"
#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/io/metafile/RVMetaDib.h"

namespace rv {

namespace {

static_assert(sizeof(U_EMRBITBLT) == 100 && sizeof(U_EMRSTRETCHBLT) == 108);
static_assert(sizeof(U_EMRSETDIBITSTODEVICE) == 76 && sizeof(U_EMRSTRETCHDIBITS) == 80);
static_assert(sizeof(U_EMREXTTEXTOUTW) == 56 && sizeof(U_EMRSMALLTEXTOUT) == 36);
static_assert(sizeof(U_EMRALPHABLEND) == 108 && sizeof(U_EMRTRANSPARENTBLT) == 108);
static_assert(sizeof(U_EMRMASKBLT) == 128 && sizeof(U_EMRPLGBLT) == 140);

QRectF Sized(const U_POINTL& at, const U_POINTL& size) {
  return QRectF(EmfPoint(at.x, at.y), QSizeF(double(size.x), double(size.y)));
}

void BitBlt(TRVEmfPlay& p, const TRVMetaRecord& r) {
  U_EMRBITBLT rec;
  if (!r.Copy(0, rec)) return;
  const QRectF dest = Sized(rec.Dest, rec.cDest);
  if (rec.cbBmiSrc == 0) {
    p.DC.PatBlt(dest, rec.dwRop);
    return;
  }
  BltDib(p.DC, r.Sub(rec.offBmiSrc, rec.cbBmiSrc), r.Sub(rec.offBitsSrc, rec.cbBitsSrc), dest,
         Sized(rec.Src, rec.cDest), rec.dwRop);
}

void StretchBlt(TRVEmfPlay& p, const TRVMetaRecord& r) {
  U_EMRSTRETCHBLT rec;
  if (!r.Copy(0, rec)) return;
  const QRectF dest = Sized(rec.Dest, rec.cDest);
  if (rec.cbBmiSrc == 0) {
    p.DC.PatBlt(dest, rec.dwRop);
    return;
  }
  BltDib(p.DC, r.Sub(rec.offBmiSrc, rec.cbBmiSrc), r.Sub(rec.offBitsSrc, rec.cbBitsSrc), dest,
         Sized(rec.Src, rec.cSrc), rec.dwRop);
}

void StretchDIBits(TRVEmfPlay& p, const TRVMetaRecord& r) {
  U_EMRSTRETCHDIBITS rec;
  if (!r.Copy(0, rec)) return;
  StretchDibits(p.DC, r.Sub(rec.offBmiSrc, rec.cbBmiSrc), r.Sub(rec.offBitsSrc, rec.cbBitsSrc),
                Sized(rec.Dest, rec.cDest), Sized(rec.Src, rec.cSrc), rec.dwRop);
}

void SetDIBitsToDevice(TRVEmfPlay& p, const TRVMetaRecord& r) {
  U_EMRSETDIBITSTODEVICE rec;
  if (!r.Copy(0, rec)) return;
  const QRectF src(rec.Src.x, rec.Src.y, rec.cSrc.x, rec.cSrc.y);
  DibitsToDevice(p.DC, r.Sub(rec.offBmiSrc, rec.cbBmiSrc), r.Sub(rec.offBitsSrc, rec.cbBitsSrc),
                 EmfPoint(rec.Dest.x, rec.Dest.y), src, rec.iStartScan, rec.cScans);
}

// U_EMRALPHABLEND: the bitmap blended over the destination by the blend function: its constant
// alpha, and with U_AC_SRC_ALPHA the alpha of each pixel of a 32-bit bitmap (premultiplied). Only
// the one blend operation (source over) exists; a record asking another is not drawn.
void AlphaBlend(TRVEmfPlay& p, const TRVMetaRecord& r) {
  U_EMRALPHABLEND rec;
  if (!r.Copy(0, rec) || rec.Blend.Operation != 0 || rec.cbBmiSrc == 0) return;
  const QRectF dest = Sized(rec.Dest, rec.cDest);
  if (!p.DC.Visible(dest)) return;
  const TRVMetaRecord info = r.Sub(rec.offBmiSrc, rec.cbBmiSrc), bits = r.Sub(rec.offBitsSrc, rec.cbBitsSrc);
  const TRVMetaDib dib = (rec.Blend.Op & U_AC_SRC_ALPHA) ? DecodeMetaDibAlpha(p.DC, info, bits)
                                                         : DecodeMetaDib(p.DC, info, bits, false);
  if (!dib.Image.isNull())
    p.DC.BlendImage(dest, dib.Image, Sized(rec.Src, rec.cSrc), rec.Blend.Global / 255.0);
}

// U_EMRTRANSPARENTBLT: the bitmap stretched, its pixels of the transparent colour left out.
void TransparentBlt(TRVEmfPlay& p, const TRVMetaRecord& r) {
  U_EMRTRANSPARENTBLT rec;
  if (!r.Copy(0, rec) || rec.cbBmiSrc == 0) return;
  const QRectF dest = Sized(rec.Dest, rec.cDest);
  if (!p.DC.Visible(dest)) return;
  const TRVMetaDib dib =
      DecodeMetaDib(p.DC, r.Sub(rec.offBmiSrc, rec.cbBmiSrc), r.Sub(rec.offBitsSrc, rec.cbBitsSrc), false);
  if (dib.Image.isNull()) return;
  QImage keyed = dib.Image.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = qRgb(rec.TColor & 0xFF, (rec.TColor >> 8) & 0xFF, (rec.TColor >> 16) & 0xFF) & 0xFFFFFF;
  for (int y = 0; y < keyed.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x)
      if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
  }
  p.DC.BlendImage(dest, keyed, Sized(rec.Src, rec.cSrc), 1);
}

// The mask of U_EMRMASKBLT and U_EMRPLGBLT: none, or a monochrome bitmap of bit values; false
// when the record has one that cannot be read.
bool Mask(TRVEmfPlay& p, const TRVMetaRecord& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
          uint32_t cbBits, TRVMetaDib& mask) {
  if (cbBmi == 0) return true;
  mask = DecodeMetaDib(p.DC, r.Sub(offBmi, cbBmi), r.Sub(offBits, cbBits), true);
  return mask.Image.format() == QImage::Format_Indexed8;
}

// U_EMRMASKBLT: the source, not stretched, by the foreground raster operation where the mask holds
// 1 and the background one where it holds 0 (without a mask, the foreground one everywhere). The
// source may be missing when the operations do not read it.
void MaskBlt(TRVEmfPlay& p, const TRVMetaRecord& r) {
  U_EMRMASKBLT rec;
  if (!r.Copy(0, rec)) return;
  const QRectF dest = Sized(rec.Dest, rec.cDest);
  if (!p.DC.Visible(dest)) return;
  TRVMetaDib source, mask;
  if (rec.cbBmiSrc != 0) {
    source =
        DecodeMetaDib(p.DC, r.Sub(rec.offBmiSrc, rec.cbBmiSrc), r.Sub(rec.offBitsSrc, rec.cbBitsSrc), false);
    if (source.Image.isNull()) return;
  }
  if (!Mask(p, r, rec.offBmiMask, rec.cbBmiMask, rec.offBitsMask, rec.cbBitsMask, mask)) return;
  const QPolygonF corners{dest.topLeft(), dest.topRight(), dest.bottomLeft()};
  p.DC.RasterImage(corners, source.Image, Sized(rec.Src, rec.cDest), rec.cbBmiMask ? &mask.Image : nullptr,
                   QPoint(rec.Mask.x, rec.Mask.y), rec.dwRop);
}

// U_EMRPLGBLT: the source stretched onto the parallelogram of three corners (where its top left,
// top right and bottom left land), copied where the mask holds 1 or everywhere without a mask.
void PlgBlt(TRVEmfPlay& p, const TRVMetaRecord& r) {
  U_EMRPLGBLT rec;
  if (!r.Copy(0, rec) || rec.cbBmiSrc == 0) return;
  const QPolygonF corners{EmfPoint(rec.aptlDst[0].x, rec.aptlDst[0].y),
                          EmfPoint(rec.aptlDst[1].x, rec.aptlDst[1].y),
                          EmfPoint(rec.aptlDst[2].x, rec.aptlDst[2].y)};
  const QPolygonF whole{corners[0], corners[1], corners[1] + corners[2] - corners[0], corners[2]};
  if (!p.DC.Visible(whole.boundingRect())) return;
  TRVMetaDib mask;
  if (!Mask(p, r, rec.offBmiMask, rec.cbBmiMask, rec.offBitsMask, rec.cbBitsMask, mask)) return;
  const TRVMetaDib source =
      DecodeMetaDib(p.DC, r.Sub(rec.offBmiSrc, rec.cbBmiSrc), r.Sub(rec.offBitsSrc, rec.cbBitsSrc), false);
  if (source.Image.isNull()) return;
  // Source copy where the mask holds 1, the destination kept where it holds 0.
  constexpr uint32_t kCopyWhereMasked = 0xAA000000 | U_SRCCOPY;
  p.DC.RasterImage(corners, source.Image, Sized(rec.Src, rec.cSrc), rec.cbBmiMask ? &mask.Image : nullptr,
                   QPoint(rec.Mask.x, rec.Mask.y), rec.cbBmiMask ? kCopyWhereMasked : U_SRCCOPY);
}

// `count` characters from `offset`: UTF-16, or 8-bit in the Windows-1252 code page. Null when
// they do not fit the record.
QString Characters(const TRVMetaRecord& r, uint64_t offset, uint64_t count, bool wide) {
  if (!r.HasArray(offset, count, wide ? 2 : 1)) return QString();
  if (!wide) {
    const std::string bytes(reinterpret_cast<const char*>(r.Data() + offset), size_t(count));
    return QString::fromStdString(common::Cp1252ToUtf8(bytes));
  }
  std::u16string units(size_t(count), u'\0');
  for (uint64_t i = 0; i < count; ++i) units[size_t(i)] = char16_t(r.U16(offset + 2 * i));
  return QString::fromStdU16String(units);
}

// One text of the U_EMRTEXT layout from `at`: the reference point, the character count, the
// string's offset, the options, the rectangle unless U_ETO_NO_RECT, the advances' offset (the
// offsets count from the record's start); `at` moves past it. False when the layout does not fit
// the record; a string that does not fit is not drawn.
bool EmrText(TRVEmfPlay& p, const TRVMetaRecord& r, uint64_t& at, bool wide) {
  if (!r.Has(at, 20)) return false;
  const QPointF reference = EmfPoint(r.I32(at), r.I32(at + 4));
  const uint32_t nChars = r.U32(at + 8), offString = r.U32(at + 12), options = r.U32(at + 16);
  at += 20;
  std::optional<QRectF> rect;
  if (!(options & U_ETO_NO_RECT)) {
    if (!r.Has(at, 16)) return false;
    rect = QRectF(EmfPoint(r.I32(at), r.I32(at + 4)), EmfPoint(r.I32(at + 8), r.I32(at + 12)));
    at += 16;
  }
  if (!r.Has(at, 4)) return false;
  const uint32_t offDx = r.U32(at);
  at += 4;
  const QString text = Characters(r, offString, nChars, wide);
  if (text.isNull() && nChars > 0) return true;
  // One advance a character, or an advance and a rise with U_ETO_PDY.
  const uint64_t step = (options & U_ETO_PDY) ? 8 : 4;
  std::vector<double> dx;
  if (offDx != 0 && r.HasArray(offDx, nChars, step)) {
    const uint64_t n = std::min<uint64_t>(nChars, kMaxTextChars);
    dx.reserve(size_t(n));
    for (uint64_t i = 0; i < n; ++i) dx.push_back(double(r.I32(offDx + i * step)));
  }
  p.DC.Text(reference, text, dx, options, rect);
  return true;
}

// U_EMREXTTEXTOUTA and U_EMREXTTEXTOUTW: the fixed part, then one text.
void ExtTextOut(TRVEmfPlay& p, const TRVMetaRecord& r, bool wide) {
  if (!r.Has(0, sizeof(U_EMREXTTEXTOUTW))) return;
  uint64_t at = offsetof(U_EMREXTTEXTOUTW, emrtext);
  EmrText(p, r, at, wide);
}
void ExtTextOutA(TRVEmfPlay& p, const TRVMetaRecord& r) { ExtTextOut(p, r, false); }
void ExtTextOutW(TRVEmfPlay& p, const TRVMetaRecord& r) { ExtTextOut(p, r, true); }

// U_EMRPOLYTEXTOUTA and U_EMRPOLYTEXTOUTW: the fixed part with the count of texts at 36, then the
// texts one after another (at least 24 bytes each), until one does not fit.
void PolyTextOut(TRVEmfPlay& p, const TRVMetaRecord& r, bool wide) {
  constexpr uint64_t textsAt = U_SIZE_EMRPOLYTEXTOUTA;
  static_assert(textsAt == 40);
  if (!r.Has(0, textsAt)) return;
  const uint32_t count = r.U32(36);
  if (!r.HasArray(textsAt, count, 24)) return;
  uint64_t at = textsAt;
  for (uint32_t i = 0; i < count; ++i)
    if (!EmrText(p, r, at, wide)) return;
}
void PolyTextOutA(TRVEmfPlay& p, const TRVMetaRecord& r) { PolyTextOut(p, r, false); }
void PolyTextOutW(TRVEmfPlay& p, const TRVMetaRecord& r) { PolyTextOut(p, r, true); }

// U_EMRSMALLTEXTOUT: the fixed part, the rectangle unless U_ETO_NO_RECT, then the characters,
// 8-bit with U_ETO_SMALL_CHARS.
void SmallTextOut(TRVEmfPlay& p, const TRVMetaRecord& r) {
  U_EMRSMALLTEXTOUT rec;
  if (!r.Copy(0, rec)) return;
  uint64_t at = sizeof(U_EMRSMALLTEXTOUT);
  std::optional<QRectF> rect;
  if (!(rec.fuOptions & U_ETO_NO_RECT)) {
    if (!r.Has(at, 16)) return;
    rect = QRectF(EmfPoint(r.I32(at), r.I32(at + 4)), EmfPoint(r.I32(at + 8), r.I32(at + 12)));
    at += 16;
  }
  const QString text = Characters(r, at, rec.cChars, !(rec.fuOptions & U_ETO_SMALL_CHARS));
  if (text.isNull() && rec.cChars > 0) return;
  p.DC.Text(EmfPoint(rec.Dest.x, rec.Dest.y), text, {}, rec.fuOptions, rect);
}

}  // namespace

void AddEmfPictureHandlers(TRVEmfHandlers& h) {
  h[U_EMR_BITBLT] = BitBlt;
  h[U_EMR_STRETCHBLT] = StretchBlt;
  h[U_EMR_STRETCHDIBITS] = StretchDIBits;
  h[U_EMR_SETDIBITSTODEVICE] = SetDIBitsToDevice;
  h[U_EMR_EXTTEXTOUTA] = ExtTextOutA;
  h[U_EMR_EXTTEXTOUTW] = ExtTextOutW;
  h[U_EMR_SMALLTEXTOUT] = SmallTextOut;
  h[U_EMR_ALPHABLEND] = AlphaBlend;
  h[U_EMR_TRANSPARENTBLT] = TransparentBlt;
  h[U_EMR_MASKBLT] = MaskBlt;
  h[U_EMR_PLGBLT] = PlgBlt;
  h[U_EMR_POLYTEXTOUTA] = PolyTextOutA;
  h[U_EMR_POLYTEXTOUTW] = PolyTextOutW;
}

}  // namespace rv
