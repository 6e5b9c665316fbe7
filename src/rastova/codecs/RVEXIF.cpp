/*
 * Builds EXIF as a small TIFF structure, reads such structures back into parameters and injects
 * their tags into an existing TIFF file. Every read goes through ReadTIFF, which turns a thrown
 * error or an aborted nested decode into false. The readers first read tags only into a temporary
 * parameter set and copy the EXIF fields over with CopyEXIFParams, then decode thumbnail pages as
 * a separate pass. The readers that take a stream put its position back before returning.
 * Injection builds a block with BuildEXIFBlock, loads both the block and the target with
 * TRVTIFFHandler, and copies the tags listed in kInjectedEXIFTags.
 */
#include "rastova/codecs/RVEXIF.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "rastova/codecs/tiff/tiffilt.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVMask.h"
#include "rastova/core/RVRotate.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RVTIFFHandler.h"

namespace rv {

namespace {

// How far FindTIFFHeader looks ahead from the stream's position.
constexpr int64_t kHeaderScan = 131072;
// Prefix that BuildEXIFBlock puts in front when asked, and that ReadEXIFMarker skips as 6 bytes.
const uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// Reads the TIFF at the stream's position with relative offsets, a decode nested in `load` (held to
// its size limit); the outcome of the read.
bool ReadTIFF(TStream& stream, TRVBitmap& bitmap, bool thumbnailMode, bool tagsOnly, TIOParamsVals& params,
              const TRVProgressRec& load) {
  TRVNestedDecode progress(load);
  std::unique_ptr<TRVMask> mask;
  int32_t pages = 0;
  try {
    ReadTIFFStream(bitmap, stream, pages, thumbnailMode, true, true, mask, tagsOnly, progress, params);
  } catch (...) {
    return false;
  }
  // A read that returns without throwing still counts as failed when the nested decode was
  // aborted, for instance by its size limit.
  return !progress.IsAborting();
}

// Makes sure the thumbnail exists and holds no image.
void EmptyThumbnail(TIOParamsVals& params) {
  if (!params.EXIF_Thumbnail) params.EXIF_Thumbnail = std::make_unique<TRVBitmap>();
  // The image is freed even when it already existed, so a thumbnail from an earlier read never
  // survives.
  params.EXIF_Thumbnail->FreeImage(true);
}

// Whether `a` is the thumbnail to keep over `b`: not empty, narrower than `b` (or `b` empty), and
// not all black.
bool Preferred(TRVBitmap& a, TRVBitmap& b) {
  // Example: a 120 wide against b 160 wide gives true; a 160 against b 0 wide gives true unless a
  // is all zero; an a of width 0 never wins.
  return a.GetWidth() > 0 && (a.GetWidth() < b.GetWidth() || b.GetWidth() == 0) && !a.IsAllZero();
}

}  // namespace

const uint16_t kInjectedEXIFTags[23] = {271,   272,   306,   274,   282,   283,   296,   305,
                                        315,   318,   531,   319,   529,   532,   33432, 18246,
                                        40091, 40092, 40093, 40094, 40095, 34665, 34853};

std::vector<uint8_t> BuildEXIFBlock(TIOParamsVals& params, bool withHeader) {
  TMemoryStream m;
  std::atomic<bool> aborting{false};
  TRVProgressRec progress(&aborting);
  // The first pass writes the EXIF fields of the parameters alone.
  WriteTIFFStream(m, false, nullptr, nullptr, progress, params);
  if (params.EXIF_Thumbnail && !params.EXIF_Thumbnail->IsEmpty()) {
    TIOParamsVals thumb;
    thumb.SetImageIndex(1);
    thumb.TIFF_Compression = 6;
    m.SetPosition(0);
    try {
      // The second pass rewrites the stream from 0 with the thumbnail as image 1, using
      // compression 6. A throw only raises the aborting flag, and the block keeps whatever the
      // stream holds.
      WriteTIFFStream(m, true, params.EXIF_Thumbnail.get(), nullptr, progress, thumb);
    } catch (...) {
      aborting = true;
    }
  }
  const size_t header = withHeader ? sizeof(kExifHeader) : 0;
  // With no data and a header, the result is just the 6 header bytes.
  std::vector<uint8_t> out(header + m.Data().size());
  if (header) std::memcpy(out.data(), kExifHeader, header);
  if (!m.Data().empty()) std::memcpy(out.data() + header, m.Data().data(), m.Data().size());
  return out;
}

bool ReadEXIFMarker(const uint8_t* data, int32_t length, TIOParamsVals& params, const TRVProgressRec& load) {
  if (!IsEXIFMarker(data, length)) return false;
  // TIFF offsets count from here, just past the "Exif" header.
  TRVMemStream m(data + 6, length - 6);
  TIOParamsVals temp;
  EmptyThumbnail(params);
  TRVBitmap scratch;
  // The result is ignored, so a damaged block still gives the tags that could be read.
  ReadTIFF(m, scratch, false, true, temp, load);
  CopyEXIFParams(temp, params);
  params.EXIF_HasEXIFData = true;
  temp.SetImageIndex(1);
  // The tags pass moved the stream, and IFD 1 must be found from the TIFF header again.
  m.SetPosition(0);
  if (!ReadTIFF(m, *params.EXIF_Thumbnail, true, false, temp, load)) params.EXIF_Thumbnail->FreeImage(true);
  if (!params.EXIF_Thumbnail->IsEmpty())
    ApplyEXIFOrientation(*params.EXIF_Thumbnail, params.TIFF_Orientation);
  return true;
}

int64_t FindTIFFHeader(TStream& stream) {
  const int64_t start = stream.GetPosition();
  const int64_t size = stream.GetSize();
  // Example: 10 bytes left reads 10, a million left reads 131072, and a position past the end
  // reads none.
  std::vector<uint8_t> b(static_cast<size_t>(std::clamp<int64_t>(size - start, 0, kHeaderScan)));
  const int64_t n =
      b.empty() ? 0 : std::max<int64_t>(stream.Read(b.data(), static_cast<int64_t>(b.size())), 0);
  int64_t found = -1;
  // Each candidate needs 8 bytes: byte order, magic and the first IFD offset.
  for (int64_t i = 0; i + 8 <= n && found < 0; ++i) {
    const uint8_t* p = b.data() + i;
    const bool ii = p[0] == 'I' && p[1] == 'I', mm = p[0] == 'M' && p[1] == 'M';
    if (!ii && !mm) continue;
    const uint16_t magic = ii ? uint16_t(p[2] | (p[3] << 8)) : uint16_t((p[2] << 8) | p[3]);
    const uint32_t first =
        ii ? uint32_t(p[4]) | (uint32_t(p[5]) << 8) | (uint32_t(p[6]) << 16) | (uint32_t(p[7]) << 24)
           : (uint32_t(p[4]) << 24) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | uint32_t(p[7]);
    // The offset is checked against the whole stream size, not against the bytes left after the
    // candidate.
    if ((magic == 42 || magic == 0x4F52 || magic == 0x5352) && first < size) found = i;
  }
  stream.SetPosition(start);
  return found;
}

bool ReadRawEXIF(TStream& stream, TIOParamsVals& params, const TRVProgressRec& load, bool thumbnail) {
  const int64_t start = stream.GetPosition();
  TIOParamsVals temp;
  TRVBitmap first, second;
  EmptyThumbnail(params);
  // A tags-only pass whose failure is ignored, as in ReadEXIFMarker.
  ReadTIFF(stream, first, false, true, temp, load);
  CopyEXIFParams(temp, params);
  params.EXIF_HasEXIFData = true;
  if (!thumbnail) {
    stream.SetPosition(start);
    return true;
  }
  temp.SetImageIndex(0);
  stream.SetPosition(start);
  // A failed decode is emptied to width 0, so Preferred never picks it.
  if (!ReadTIFF(stream, first, true, false, temp, load)) first.FreeImage(true);
  temp.SetImageIndex(1);
  stream.SetPosition(start);
  if (!ReadTIFF(stream, second, true, false, temp, load)) second.FreeImage(true);
  // When neither image is preferred, the thumbnail stays empty from EmptyThumbnail.
  if (Preferred(first, second))
    params.EXIF_Thumbnail->Assign(&first);
  else if (Preferred(second, first))
    params.EXIF_Thumbnail->Assign(&second);
  stream.SetPosition(start);
  return true;
}

bool ReadTIFFStreamEXIF(TStream& stream, TIOParamsVals& params, const TRVProgressRec& load) {
  const int64_t start = stream.GetPosition();
  EmptyThumbnail(params);
  TRVBitmap scratch;
  // Tags land straight in params, with no temporary set, and the result is always true.
  ReadTIFF(stream, scratch, false, true, params, load);
  stream.SetPosition(start);
  return true;
}

void CopyEXIFParams(const TIOParamsVals& source, TIOParamsVals& dest) {
  // The whole-base assignment would overwrite the flag, so it is saved and put back.
  const bool had = dest.EXIF_HasEXIFData;
  static_cast<TIOParamsEXIF&>(dest) = static_cast<const TIOParamsEXIF&>(source);
  dest.EXIF_HasEXIFData = had;
  dest.SetEXIF_Orientation(source.EXIF_Orientation);
  dest.SetEXIF_XResolution(source.EXIF_XResolution);
  dest.SetEXIF_YResolution(source.EXIF_YResolution);
  dest.EXIF_ImageDescription = source.TIFF_ImageDescription;
  dest.EXIF_MakerNote.Assign(source.EXIF_MakerNote);
}

bool InjectTIFFEXIF(TStream* source, TStream* dest, const std::string& sourceFile, TIOParamsVals& params,
                    int32_t page, const std::string& destFile) {
  // Built without the header, so the handler finds the TIFF header at offset 0.
  const std::vector<uint8_t> block = BuildEXIFBlock(params, false);
  TRVMemStream blockStream(block.data(), static_cast<int64_t>(block.size()));
  TRVTIFFHandler exif;
  exif.LoadFromStream(blockStream);
  TRVTIFFHandler target;
  int64_t start = 0;
  if (source) {
    start = source->GetPosition();
    target.LoadFromStream(*source);
  } else {
    target.LoadFromFile(sourceFile);
  }
  // Nothing is written over a target that could not be read, nor over one whose byte order
  // differs from the block's: its tags would not be copied, and a rewrite would change nothing.
  if (target.PageCount() == 0 || target.BigEndian() != exif.BigEndian()) return false;
  // Each listed tag of the block's IFD 0 goes to page `page` of the target.
  for (uint16_t tag : kInjectedEXIFTags) target.CopyTag(0, exif.FindTag(0, tag), exif, page);
  if (dest) {
    // A shared stream is rewritten from where the target was read.
    if (dest == source) dest->SetPosition(start);
    target.WriteStream(*dest, -1);
    // Rewritten in place: what is left of the old file behind the new one goes.
    if (dest == source && dest->GetPosition() < dest->GetSize()) {
      try {
        dest->SetSize(dest->GetPosition());
      } catch (...) {
      }
    }
  } else {
    target.WriteFile(destFile, -1);
  }
  return true;
}

}  // namespace rv
