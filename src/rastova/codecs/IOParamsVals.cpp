/*
 * Holds the global codec hooks and the per-image parameter object TIOParamsVals. That object
 * covers defaults, reset, copying, lazily created ICC profiles and annotation, and EXIF setters
 * that keep the list of present tags in step with their values. Several setters write more than
 * one field at once, such as DPI together with the EXIF resolution, or one image index across
 * formats. Resolution changes are reported to the owner through ParamsOwnerDpiChanged.
 * ConvertPixelRow sends each row through an installed hook or through the built-in converter,
 * which tries the input ICC profile first when colour management is on. Each object copies the LZW
 * hooks only when SetDefaultParams runs.
 */
#include "rastova/codecs/IOParamsVals.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "common/Round.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVUtils.h"

namespace rv {

// The hooks are null until set. SetDefaultParams copies them into each parameter object when it
// resets, so a hook set later reaches only objects reset afterwards.
TTIFFLZWDecompressProc TIFFLZWDecoderHook = nullptr;
TTIFFLZWCompressProc TIFFLZWEncoderHook = nullptr;
TGIFLZWDecompressProc GIFLZWDecoderHook = nullptr;
TGIFLZWCompressProc GIFLZWEncoderHook = nullptr;
// Turns on the ICC path in BuiltInConvertPixelRow.
bool ColorManagementOn = false;
// When set, this replaces the built-in converter for every row passed to ConvertPixelRow.
TConvertPixelRowProc ConvertPixelRowHook = nullptr;

namespace {
// The row kinds here work as follows. Kinds 0 and 1 are 3-byte pixels in opposite channel order,
// and kind 1 puts blue first, as the CMYK branch writes c.b first for it. Kind 2 is 4-byte CMYK
// and kind 5 is one byte per pixel. Any pair of kinds not handled below leaves dest untouched.
void BuiltInConvertPixelRow(const void* source, int32_t sourceKind, void* dest, TIOParamsVals* params, int32_t count,
                            int32_t destKind) {
  if (ColorManagementOn && params && params->HasInputICCProfile()) {
    TRVICC& in = params->GetInputICCProfile();
    // Only an unapplied, valid input profile is tried. If its transform fails, the plain
    // conversion below runs instead.
    if (in.IsValid() && !in.Applied() &&
        in.Transform(params->GetOutputICCProfile(), sourceKind, destKind, 0, 0, source, dest, count))
      return;
  }
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(dest);
  if (sourceKind == 1 && destKind == 1) {
    // memmove allows source and dest to overlap, as in an in-place call.
    std::memmove(d, s, static_cast<size_t>(count) * 3);
  } else if ((sourceKind == 0 && destKind == 1) || (sourceKind == 1 && destKind == 0)) {
    CopyBGRToRGB(d, s, count);
  } else if (sourceKind == 2 && (destKind == 1 || destKind == 0)) {
    for (int32_t i = 0; i < count; ++i) {
      const TRGB c = CMYKToRGB(TCMYK{s[4 * i], s[4 * i + 1], s[4 * i + 2], s[4 * i + 3]});
      d[3 * i] = destKind == 1 ? c.b : c.r;
      d[3 * i + 1] = c.g;
      d[3 * i + 2] = destKind == 1 ? c.r : c.b;
    }
  } else if (destKind == 1 && (sourceKind == 4 || sourceKind == 6 || sourceKind == 7 || sourceKind == 8)) {
    // Without the I/O library's conversion, the codecs' other row kinds still give their
    // colours rather than leave the row as it was: CIE L*a*b*, 16-bit RGB (the high byte of
    // each sample, in either byte order) and YCbCr, as the I/O library converts them.
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* o = d + 3 * i;
      if (sourceKind == 4) {
        const uint8_t* p = s + 3 * i;
        TRGB c;
        CIELabToRGB(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16), c);
        std::memcpy(o, &c, 3);
      } else if (sourceKind == 8) {
        YCbCrToRGB(o, s[3 * i], s[3 * i + 1], s[3 * i + 2]);
      } else {
        // 16-bit kinds use 6 bytes per pixel. hi picks the high byte: it is the second byte of
        // each sample for kind 6 and the first for kind 7. The first sample goes to o[2] and the
        // last to o[0].
        const uint8_t* p = s + 6 * i;
        const int hi = sourceKind == 6 ? 1 : 0;
        o[2] = p[hi];
        o[1] = p[2 + hi];
        o[0] = p[4 + hi];
      }
    }
  } else if ((sourceKind == 1 || sourceKind == 0) && destKind == 2) {
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* p = s + 3 * i;
      const TRGB c = sourceKind == 1 ? TRGB{p[0], p[1], p[2]} : TRGB{p[2], p[1], p[0]};
      const TCMYK k = RGBToCMYK(PackRGB(c));
      d[4 * i] = k.c;
      d[4 * i + 1] = k.m;
      d[4 * i + 2] = k.y;
      d[4 * i + 3] = k.k;
    }
  } else if ((sourceKind == 1 || sourceKind == 0) && destKind == 5) {
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* p = s + 3 * i;
      // Gray8 is given the channels in the same order for both kinds, reversing the bytes for kind
      // 1.
      d[i] = sourceKind == 1 ? static_cast<uint8_t>(Gray8(p[2], p[1], p[0])) : static_cast<uint8_t>(Gray8(p[0], p[1], p[2]));
    }
  }
}
}  // namespace

void ConvertPixelRow(const void* source, int32_t sourceKind, void* dest, TIOParamsVals* params, int32_t count,
                     int32_t destKind) {
  // A zero or negative count returns before either converter sees it.
  if (count <= 0) return;
  (ConvertPixelRowHook ? ConvertPixelRowHook : BuiltInConvertPixelRow)(source, sourceKind, dest, params, count,
                                                                       destKind);
}

TDateTime DateToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Uses the local calendar date, with no time part, so the result is a whole day number.
  localtime_r(&now, &local);
  const std::chrono::year_month_day ymd{std::chrono::year{local.tm_year + 1900},
                                        std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                        std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
  const auto epoch = std::chrono::sys_days{std::chrono::year{1899} / 12 / 30};
  // For example, 1900-01-01 gives 2.
  return static_cast<double>((std::chrono::sys_days{ymd} - epoch).count());
}

TIOParamsVals::TIOParamsVals(TIOParamsOwner* owner) : owner_(owner) { SetDefaultParams(); }

TIOParamsVals::~TIOParamsVals() = default;

void TIOParamsVals::SetDefaultParams() {
  // The colour map is freed before the fields are overwritten with defaults.
  FreeColorMap();
  static_cast<TIOParamsFields&>(*this) = TIOParamsFields{};
  // The owner's bitmap size and the default DPI are applied after the defaults so that they
  // override them; SetDpiX and SetDpiY also notify the owner.
  if (owner_) {
    int32_t w = 0, h = 0;
    if (owner_->ParamsOwnerBitmapSize(w, h)) {
      Width = w;
      Height = h;
    }
    SetDpiX(DefaultDpiX);
    SetDpiY(DefaultDpiY);
  }
  TIFF_LZWDecompress = TIFFLZWDecoderHook;
  TIFF_LZWCompress = TIFFLZWEncoderHook;
  GIF_LZWDecompress = GIFLZWDecoderHook;
  GIF_LZWCompress = GIFLZWEncoderHook;
  // The marker list is cleared before ResetEXIF, so ResetEXIF finds no EXIF marker left to delete.
  JPEG_MarkerList.Clear();
  ForgetIPTC();
  DICOM_Tags.Clear();
  ResetEXIF();
  InputICC_.reset();
  OutputICC_.reset();
  DefaultICC_.reset();
  ImagingAnnot_.reset();
  // TGA_Date starts as today's date.
  TGA_Date = DateToday();
}

// Emptying the records on a reset is no edit of the user's: the flag tells the JPEG writer to
// re-encode the IPTC marker, which would drop a Photoshop marker that carries no records.
void TIOParamsVals::ForgetIPTC() {
  IPTC_Info.Clear();
  IPTC_Info.Changed = false;
}

// Clears only metadata. Plain fields, size, DPI and the output and default ICC profiles are kept,
// and only the input profile is dropped.
void TIOParamsVals::ResetInfo() {
  ForgetIPTC();
  JPEG_MarkerList.Clear();
  ResetEXIF();
  GIF_Comments.clear();
  DICOM_Tags.Clear();
  PNG_TextKeys.clear();
  PNG_TextValues.clear();
  TIFF_DocumentName.clear();
  TIFF_ImageDescription.clear();
  TIFF_PageName.clear();
  TGA_Descriptor.clear();
  TGA_Author.clear();
  TGA_ImageName.clear();
  PXM_Comments.clear();
  XMP_Info.clear();
  InputICC_.reset();
  ImagingAnnot_.reset();
}

void TIOParamsVals::Assign(const TIOParamsVals& source) {
  if (&source == this) return;
  // Plain and EXIF fields are copied wholesale. DpiX and DpiY are therefore set without their
  // setters, which is why the owner is notified explicitly below.
  static_cast<TIOParamsFields&>(*this) = static_cast<const TIOParamsFields&>(source);
  static_cast<TIOParamsEXIF&>(*this) = static_cast<const TIOParamsEXIF&>(source);
  // The colour map is resized to the copied count, with a negative count treated as 0.
  ColorMap.resize(static_cast<size_t>(std::max(0, ColorMapCount)));
  // The owner hears of the new resolution as through SetDpiX / SetDpiY.
  if (owner_) {
    owner_->ParamsOwnerDpiChanged(true, DpiX);
    owner_->ParamsOwnerDpiChanged(false, DpiY);
  }
  // Members with their own storage are copied through their own Assign.
  JPEG_MarkerList.Assign(&source.JPEG_MarkerList);
  IPTC_Info.Assign(&source.IPTC_Info);
  DICOM_Tags.Assign(source.DICOM_Tags);
  // A copy saves as its source would: re-encoded only when the source's records were edited.
  IPTC_Info.Changed = source.IPTC_Info.Changed;
  if (source.EXIF_Thumbnail) {
    // An existing thumbnail object is reused rather than replaced.
    if (!EXIF_Thumbnail) EXIF_Thumbnail = std::make_unique<TRVBitmap>();
    EXIF_Thumbnail->Assign(source.EXIF_Thumbnail.get());
  } else {
    EXIF_Thumbnail.reset();
  }
  auto copyProfile = [](std::unique_ptr<TRVICC>& dst, const std::unique_ptr<TRVICC>& src) {
    if (!src) {
      dst.reset();
      return;
    }
    if (!dst) dst = std::make_unique<TRVICC>();
    if (src->Raw().empty() && src->IsValid()) dst->LoadSRGB();  // a built-in profile has no bytes
    else dst->Assign(*src);
  };
  copyProfile(InputICC_, source.InputICC_);
  copyProfile(OutputICC_, source.OutputICC_);
  copyProfile(DefaultICC_, source.DefaultICC_);
  EXIF_MakerNote.Assign(source.EXIF_MakerNote);
  // The target's annotation is created through GetImagingAnnot, which sets its Owner to this
  // object rather than the source.
  if (source.ImagingAnnot_)
    GetImagingAnnot().Assign(*source.ImagingAnnot_);
  else
    ImagingAnnot_.reset();
}

// Created on first use, with its Owner back-pointer set once.
TRVImagingAnnot& TIOParamsVals::GetImagingAnnot() {
  if (!ImagingAnnot_) {
    ImagingAnnot_ = std::make_unique<TRVImagingAnnot>();
    ImagingAnnot_->Owner = this;
  }
  return *ImagingAnnot_;
}

void TIOParamsVals::FreeColorMap() {
  ColorMap.clear();
  // Releases the memory as well as the entries.
  ColorMap.shrink_to_fit();
  ColorMapCount = 0;
}

void TIOParamsVals::SetColorMapCount(int32_t count) {
  FreeColorMap();
  // A zero or negative count leaves an empty map. Otherwise the entries start zero-filled.
  if (count <= 0) return;
  ColorMap.assign(static_cast<size_t>(count), TRGB{});
  ColorMapCount = count;
}

// DpiX and EXIF_XResolution are kept equal, and the owner is told of the change.
void TIOParamsVals::SetDpiX(int32_t value) {
  DpiX = value;
  EXIF_XResolution = value;
  if (owner_) owner_->ParamsOwnerDpiChanged(true, value);
}

void TIOParamsVals::SetDpiY(int32_t value) {
  DpiY = value;
  EXIF_YResolution = value;
  if (owner_) owner_->ParamsOwnerDpiChanged(false, value);
}

void TIOParamsVals::SetImageIndex(int32_t value) {
  // One index is shared by all the multi-image formats.
  ImageIndex = TIFF_ImageIndex = DCX_ImageIndex = GIF_ImageIndex = ICO_ImageIndex = CUR_ImageIndex = value;
}

void TIOParamsVals::SetImageCount(int32_t value) {
  ImageCount = TIFF_ImageCount = AVI_FrameCount = GIF_ImageCount = value;
}

void TIOParamsVals::SetGetEXIFThumbnail(bool value) { GetThumbnail = JPEG_GetExifThumbnail = value; }

// Both setters write both fields, so the TIFF and EXIF orientation never differ.
void TIOParamsVals::SetTIFF_Orientation(int32_t value) { TIFF_Orientation = EXIF_Orientation = value; }
void TIOParamsVals::SetEXIF_Orientation(int32_t value) { TIFF_Orientation = EXIF_Orientation = value; }

TRVICC& TIOParamsVals::GetInputICCProfile() {
  // The input and default profiles start empty, while the output profile starts as sRGB.
  if (!InputICC_) InputICC_ = std::make_unique<TRVICC>();
  return *InputICC_;
}

TRVICC& TIOParamsVals::GetOutputICCProfile() {
  if (!OutputICC_) {
    OutputICC_ = std::make_unique<TRVICC>();
    OutputICC_->LoadSRGB();
  }
  return *OutputICC_;
}

TRVICC& TIOParamsVals::GetDefaultICCProfile() {
  if (!DefaultICC_) DefaultICC_ = std::make_unique<TRVICC>();
  return *DefaultICC_;
}

// ---------------------------------------------------------------- EXIF

void TIOParamsVals::ResetEXIF() {
  // Every EXIF field is reset to its default, and the thumbnail and maker note are dropped.
  static_cast<TIOParamsEXIF&>(*this) = TIOParamsEXIF{};
  EXIF_Thumbnail.reset();
  EXIF_MakerNote.Clear();
  for (int32_t i = 0; i < JPEG_MarkerList.Count(); ++i) {
    // Deletes only the first APP1 (0xE1) marker that IsEXIFMarker accepts; the loop stops after
    // one deletion.
    if (JPEG_MarkerList.GetMarkerType(i) == 0xE1 &&
        IsEXIFMarker(JPEG_MarkerList.GetMarkerData(i), JPEG_MarkerList.GetMarkerLength(i))) {
      JPEG_MarkerList.DeleteMarker(i);
      break;
    }
  }
}

void TIOParamsVals::AddEXIFTag(uint16_t tag) {
  // EXIF_Tags holds each tag at most once, in the order the tags were first set.
  if (!HasEXIFTag(tag)) EXIF_Tags.push_back(tag);
}

void TIOParamsVals::RemoveEXIFTag(uint16_t tag) {
  auto it = std::find(EXIF_Tags.begin(), EXIF_Tags.end(), tag);
  if (it != EXIF_Tags.end()) EXIF_Tags.erase(it);
}

bool TIOParamsVals::HasEXIFTag(uint16_t tag) const {
  return std::find(EXIF_Tags.begin(), EXIF_Tags.end(), tag) != EXIF_Tags.end();
}

// Setting the sentinel marks the value as absent and takes the tag out of the list. Any other
// value adds it. For example, SetEXIF_FNumber(-1) removes 0x829D, while 2.8 adds it.
void TIOParamsVals::SetListedDouble(double& field, double value, double sentinel, uint16_t tag) {
  field = value;
  // An unordered comparison (NaN) counts as equal.
  const bool absent = !(value < sentinel || value > sentinel);
  if (absent) RemoveEXIFTag(tag);
  else AddEXIFTag(tag);
}

void TIOParamsVals::SetListedInt(int32_t& field, int32_t value, int32_t sentinel, uint16_t tag) {
  field = value;
  // The integer version compares exactly, with no NaN case.
  if (value == sentinel) RemoveEXIFTag(tag);
  else AddEXIFTag(tag);
}

void TIOParamsVals::SetEXIF_ExposureTime(double v) { SetListedDouble(EXIF_ExposureTime, v, -1, 0x829A); }
void TIOParamsVals::SetEXIF_FNumber(double v) { SetListedDouble(EXIF_FNumber, v, -1, 0x829D); }
void TIOParamsVals::SetEXIF_ExposureProgram(int32_t v) { SetListedInt(EXIF_ExposureProgram, v, -1, 0x8822); }
// Sentinels differ per field: 0 here, -1000 for brightness, exposure bias and maximum aperture,
// and -1 elsewhere.
void TIOParamsVals::SetEXIF_CompressedBitsPerPixel(double v) {
  SetListedDouble(EXIF_CompressedBitsPerPixel, v, 0, 0x9102);
}
void TIOParamsVals::SetEXIF_ShutterSpeedValue(double v) { SetListedDouble(EXIF_ShutterSpeedValue, v, -1, 0x9201); }
void TIOParamsVals::SetEXIF_ApertureValue(double v) { SetListedDouble(EXIF_ApertureValue, v, -1, 0x9202); }
void TIOParamsVals::SetEXIF_BrightnessValue(double v) { SetListedDouble(EXIF_BrightnessValue, v, -1000, 0x9203); }
void TIOParamsVals::SetEXIF_ExposureBiasValue(double v) {
  SetListedDouble(EXIF_ExposureBiasValue, v, -1000, 0x9204);
}
void TIOParamsVals::SetEXIF_MaxApertureValue(double v) { SetListedDouble(EXIF_MaxApertureValue, v, -1000, 0x9205); }
void TIOParamsVals::SetEXIF_SubjectDistance(double v) { SetListedDouble(EXIF_SubjectDistance, v, -1, 0x9206); }
void TIOParamsVals::SetEXIF_MeteringMode(int32_t v) { SetListedInt(EXIF_MeteringMode, v, -1, 0x9207); }
void TIOParamsVals::SetEXIF_LightSource(int32_t v) { SetListedInt(EXIF_LightSource, v, -1, 0x9208); }
void TIOParamsVals::SetEXIF_Flash(int32_t v) { SetListedInt(EXIF_Flash, v, -1, 0x9209); }
void TIOParamsVals::SetEXIF_FocalLength(double v) { SetListedDouble(EXIF_FocalLength, v, -1, 0x920A); }
void TIOParamsVals::SetEXIF_ColorSpace(int32_t v) { SetListedInt(EXIF_ColorSpace, v, -1, 0xA001); }
void TIOParamsVals::SetEXIF_PixelXDimension(uint32_t v) {
  // The unsigned dimensions use 0 as their absent value.
  EXIF_PixelXDimension = v;
  if (v == 0) RemoveEXIFTag(0xA002);
  else AddEXIFTag(0xA002);
}
void TIOParamsVals::SetEXIF_PixelYDimension(uint32_t v) {
  EXIF_PixelYDimension = v;
  if (v == 0) RemoveEXIFTag(0xA003);
  else AddEXIFTag(0xA003);
}
void TIOParamsVals::SetEXIF_FocalPlaneXResolution(double v) {
  SetListedDouble(EXIF_FocalPlaneXResolution, v, -1, 0xA20E);
}
void TIOParamsVals::SetEXIF_FocalPlaneYResolution(double v) {
  SetListedDouble(EXIF_FocalPlaneYResolution, v, -1, 0xA20F);
}
void TIOParamsVals::SetEXIF_FocalPlaneResolutionUnit(int32_t v) {
  SetListedInt(EXIF_FocalPlaneResolutionUnit, v, -1, 0xA210);
}
void TIOParamsVals::SetEXIF_ExposureIndex(double v) { SetListedDouble(EXIF_ExposureIndex, v, -1, 0xA215); }
void TIOParamsVals::SetEXIF_SensingMethod(int32_t v) { SetListedInt(EXIF_SensingMethod, v, -1, 0xA217); }
void TIOParamsVals::SetEXIF_FileSource(int32_t v) { SetListedInt(EXIF_FileSource, v, -1, 0xA300); }
void TIOParamsVals::SetEXIF_SceneType(int32_t v) { SetListedInt(EXIF_SceneType, v, -1, 0xA301); }

void TIOParamsVals::SetEXIF_XResolution(double x) {
  // SetDpiX first sets EXIF_XResolution to the truncated DPI, then the exact value overwrites it.
  // For example, 72.9 gives DpiX 72 and EXIF_XResolution 72.9, so the order of the two lines
  // matters.
  SetDpiX(common::TruncInt(x));
  EXIF_XResolution = x;
}

void TIOParamsVals::SetEXIF_YResolution(double y) {
  SetDpiY(common::TruncInt(y));
  EXIF_YResolution = y;
}

namespace {
template <typename T, size_t N>
void SetAt(T (&a)[N], int32_t i, T v) {
  // An out-of-range index is ignored on set.
  if (i >= 0 && static_cast<size_t>(i) < N) a[i] = v;
}
template <typename T, size_t N>
T GetAt(const T (&a)[N], int32_t i) {
  // Reading an out-of-range index gives a value-initialised T, which is 0 for the number types
  // used here.
  return (i >= 0 && static_cast<size_t>(i) < N) ? a[i] : T{};
}
}  // namespace

void TIOParamsVals::SetEXIF_ISOSpeedRatings(int32_t i, int32_t v) { SetAt(EXIF_ISOSpeedRatings, i, v); }
int32_t TIOParamsVals::GetEXIF_ISOSpeedRatings(int32_t i) const { return GetAt(EXIF_ISOSpeedRatings, i); }
void TIOParamsVals::SetEXIF_WhitePoint(int32_t i, double v) { SetAt(EXIF_WhitePoint, i, v); }
double TIOParamsVals::GetEXIF_WhitePoint(int32_t i) const { return GetAt(EXIF_WhitePoint, i); }
void TIOParamsVals::SetEXIF_PrimaryChromaticities(int32_t i, double v) { SetAt(EXIF_PrimaryChromaticities, i, v); }
double TIOParamsVals::GetEXIF_PrimaryChromaticities(int32_t i) const { return GetAt(EXIF_PrimaryChromaticities, i); }
void TIOParamsVals::SetEXIF_YCbCrCoefficients(int32_t i, double v) { SetAt(EXIF_YCbCrCoefficients, i, v); }
double TIOParamsVals::GetEXIF_YCbCrCoefficients(int32_t i) const { return GetAt(EXIF_YCbCrCoefficients, i); }
void TIOParamsVals::SetEXIF_ReferenceBlackWhite(int32_t i, double v) { SetAt(EXIF_ReferenceBlackWhite, i, v); }
double TIOParamsVals::GetEXIF_ReferenceBlackWhite(int32_t i) const { return GetAt(EXIF_ReferenceBlackWhite, i); }

}  // namespace rv
