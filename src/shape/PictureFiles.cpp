#include "shape/PictureFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "common/CodePage.h"
#include "common/Round.h"
#include "platform/gfx/Bitmap.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RastovaProc.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "settings/AppSettings.h"
#include "shape/OutputNames.h"
#include "shape/ShapeText.h"
#include "shape/TextureBitmaps.h"
#include "shape/model/uScPrim.h"

namespace shape {

namespace {

bool IsPngName(const std::string& fileName) {
  std::string ext = ExtractFileExt(fileName);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  return ext == ".PNG";
}

// The colour bitmap as a 24-bit image buffer with the alpha bitmap as its alpha channel (of the
// colour's size; what the alpha bitmap does not cover stays opaque).
std::unique_ptr<rv::TRVBitmap> MakeImageWithAlpha(const platform::TBitmap& color,
                                                  const platform::TBitmap& alpha) {
  const int w = color.Width();
  const int h = color.Height();
  if (w <= 0 || h <= 0 || color.PixelFormat() != platform::pf32bit)
    throw EPictureLoadError("The colour image is empty or not 32 bits per pixel");
  auto image = std::make_unique<rv::TRVBitmap>();
  if (!image->Allocate(w, h, rv::rv24RGB)) throw EPictureLoadError("Out of memory for the picture");
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = color.ScanLine(y);
    uint8_t* dst = image->GetScanLine(y);
    for (int x = 0; x < w; ++x, src += 4, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
  rv::TRVBitmap* a = image->AlphaBitmap();  // created all 255
  const bool indices = alpha.PixelFormat() == platform::pf8bit;
  const int aw = std::min(w, alpha.Width());
  const int ah = std::min(h, alpha.Height());
  for (int y = 0; y < ah; ++y) {
    uint8_t* dst = a->GetScanLine(y);
    if (indices) {
      std::memcpy(dst, alpha.ScanLine(y), static_cast<size_t>(aw));
    } else {
      // Not an 8-bit alpha bitmap: its grey level is the opacity.
      for (int x = 0; x < aw; ++x) {
        const platform::TColor c = alpha.PixelColor(x, y);
        dst[x] = static_cast<uint8_t>(
            (platform::GetRValue(c) * 21 + platform::GetGValue(c) * 71 + platform::GetBValue(c) * 8) / 100);
      }
    }
  }
  a->Full = false;
  return image;
}

// The fading table: min(255, nearest(0.4 v + 153)).
const std::array<uint8_t, 256>& FadeTable() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v)
      t[v] = static_cast<uint8_t>(std::min<int64_t>(255, common::Round(0.4 * v + 153)));
    return t;
  }();
  return table;
}

}  // namespace

void ResamplePictureLanczos3(rv::TRVBitmap& bitmap, int32_t width, int32_t height) {
  rv::TRastovaProc proc;
  proc.SetAttachedRVBitmap(&bitmap);
  proc.Resample(width, height, rv::rfLanczos3);
  if (bitmap.GetWidth() != width || bitmap.GetHeight() != height)
    throw EPictureLoadError("The picture could not be resampled");
}

void LoadedPictureTo24Bit(rv::TRVBitmap& bitmap) {
  if (bitmap.GetPixelFormat() != rv::rv24RGB) bitmap.ConvertToPixelFormat(rv::rv24RGB);
  if (bitmap.IsEmpty() || bitmap.GetPixelFormat() != rv::rv24RGB)
    throw EPictureLoadError("The picture could not be converted to 24-bit colour");
}

void ReducePictureTo24Bit(rv::TRVBitmap& bitmap, int32_t width, int32_t height) {
  ResamplePictureLanczos3(bitmap, width, height);
  LoadedPictureTo24Bit(bitmap);
}

namespace {

// An open file the program reads, as the image library's readers take it: read-only, of the size
// the file had when it was opened.
class TInputFileStream : public rv::TStream {
 public:
  explicit TInputFileStream(const common::TInputFile& file) : file_(file) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = file_.ReadAt(pos_, buffer, count);
    if (n <= 0) return 0;
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, rv::TSeekOrigin origin) override {
    const int64_t from = origin == rv::soBeginning ? 0 : origin == rv::soCurrent ? pos_ : file_.Size();
    pos_ = std::max<int64_t>(0, from + offset);
    return pos_;
  }
  int64_t GetSize() override { return file_.Size(); }
  void SetSize(int64_t) override {}

 private:
  const common::TInputFile& file_;
  int64_t pos_ = 0;
};

// The extension of the picture's name without its dot, in capitals ("PNG"), which names the kind
// of picture the file is taken for.
std::string PictureKindOf(const std::string& fileName) {
  std::string kind = ExtractFileExt(fileName);
  if (!kind.empty() && kind[0] == '.') kind.erase(0, 1);
  for (char& ch : kind) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return kind;
}

// How the content stands to the file type its extension names, by the signatures the format
// registry knows (a look at the first bytes, no decode): one of the type (content of a type read
// by the same reader is of the type: icons and cursors share their form, and JPEG 2000 files and
// code streams their reader; WBMP has no signature, so any content may be one), of another type,
// or of none the registry knows (which a file cut inside its signature is, too).
enum class TContent { OfTheType, OfAnotherType, Unknown };
bool SameReader(int32_t a, int32_t b) {
  const auto family = [](int32_t t) {
    return t == rv::ioCUR ? rv::ioICO : t == rv::ioJ2K ? rv::ioJP2 : t;
  };
  return family(a) == family(b);
}
TContent ContentOf(rv::TStream& stream, int32_t type) {
  if (type == rv::ioWBMP) return TContent::OfTheType;
  stream.SetPosition(0);
  const int32_t found = rv::FindStreamFormat(stream);
  if (found != 0 && SameReader(found, type)) return TContent::OfTheType;
  // The registry takes a JPEG start found anywhere in the content for a JPEG (a TIFF cut before
  // its directory holds the JPEG data of its strips): only one at the start is the content's own.
  if (found == rv::ioJPEG) {
    uint8_t start[2] = {0, 0};
    stream.SetPosition(0);
    if (stream.Read(start, 2) != 2 || start[0] != 0xFF || start[1] != 0xD8) return TContent::Unknown;
  }
  return found == 0 ? TContent::Unknown : TContent::OfAnotherType;
}

// Why a load of the file as `type` failed, from the verdict that load recorded. Content that is
// not of the type is told as such, unless the reader found its data ran dry and the content is of
// no other type (a file cut inside what the registry recognises a format by is recognised as none);
// a picture refused by its size is told so whatever it holds. Empty when the load told no cause of
// a picture of its type.
std::string LoadFailureReason(rv::TStream& stream, int32_t type, const std::string& kind,
                              const rv::TRVLoadVerdict& verdict) {
  // The refusal names the picture's size and the limit it passed.
  if (verdict.End == rv::TRVLoadEnd::SizeRefused)
    return verdict.Refusal.empty() ? "The picture is too large."
                                   : "The picture is too large: " + verdict.Refusal + ".";
  const TContent content = ContentOf(stream, type);
  const std::string foreign = "It is not a " + kind + " picture.";
  switch (verdict.End) {
    case rv::TRVLoadEnd::CutShort:
      return content == TContent::OfAnotherType ? foreign : "The file is cut short.";
    case rv::TRVLoadEnd::Damaged:
      return content == TContent::OfTheType ? "A part of it is damaged." : foreign;
    default:
      return content == TContent::OfTheType ? std::string() : foreign;
  }
}

}  // namespace

std::string LoadPictureFile(const common::TInputFile& file, rv::TRVBitmap& bitmap, const TPictureBounds& bounds,
                            TPictureSize need, TPictureSize* stored) {
  const std::string failed = "Cannot load the picture \"" + file.Name() + "\"";
  if (!file.IsOpen()) throw EPictureLoadError(failed, OpenFailureSentence(file));
  if (file.Size() > bounds.MaxBytes) throw EPictureLoadError(failed, kFileTooLarge);
  const std::string kind = PictureKindOf(file.Name());
  const int32_t type = rv::FileTypeOfExtension(kind);
  // The extension chooses the reader: without a picture's, none is tried.
  if (type == 0) throw EPictureLoadError(failed, "Its name does not end in a picture's extension.");
  rv::TRastovaIO io(&bitmap);
  io.MaxPicturePixels = bounds.MaxPixels;
  if (need.Width > 0 && need.Height > 0) {
    io.Params.DecodeAtLeastWidth = need.Width;
    io.Params.DecodeAtLeastHeight = need.Height;
  }
  TInputFileStream stream(file);
  // A stream that no reader takes leaves Aborting as it was.
  io.Aborting = true;
  if (type == rv::ioWMF || type == rv::ioEMF) {
    // A metafile is drawn only from content that is one.
    if (rv::FindStreamFormat(stream) == type) io.LoadFromStream(stream);
  } else {
    io.LoadFromStreamFormat(stream, type);
  }
  // The component reports a failed load through Aborting; a half-read picture is no picture.
  // A picture refused by its size is refused before its reader has told its size anywhere else.
  if (io.Aborting || bitmap.IsEmpty()) {
    const bool refused = io.LoadVerdict.End == rv::TRVLoadEnd::SizeRefused;
    throw EPictureLoadError(failed, LoadFailureReason(stream, type, kind, io.LoadVerdict),
                            refused ? io.LoadVerdict.Width : io.Params.Width,
                            refused ? io.LoadVerdict.Height : io.Params.Height);
  }
  if (stored) {
    // A reader that decoded the picture reduced tells the size it decoded and the picture's own.
    const rv::TIOParamsVals& p = io.Params;
    const bool reduced = p.Width == bitmap.GetWidth() && p.Height == bitmap.GetHeight() &&
                         p.StoredWidth >= p.Width && p.StoredHeight >= p.Height;
    *stored = reduced ? TPictureSize{p.StoredWidth, p.StoredHeight} : TPictureSize{bitmap.GetWidth(), bitmap.GetHeight()};
  }
  return io.Params.FileType == rv::ioTGA ? io.Params.TGA_Author : std::string();
}

std::string LoadPictureFile(const std::string& fileName, rv::TRVBitmap& bitmap, const TPictureBounds& bounds,
                            TPictureSize need, TPictureSize* stored) {
  return LoadPictureFile(common::OpenInputFile(fileName), bitmap, bounds, need, stored);
}

void CopyRVBitmapToColor(rv::TRVBitmap& source, platform::TBitmap& color) {
  const int w = source.GetWidth();
  const int h = source.GetHeight();
  color.SetPixelFormat(platform::pf32bit);
  color.SetSize(w, h);
  if (source.GetPixelFormat() == rv::rv24RGB) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = source.GetScanLine(y);
      uint8_t* dst = color.ScanLine(y);
      for (int x = 0; x < w; ++x, src += 3, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 0;
      }
    }
    return;
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* dst = color.ScanLine(y);
    for (int x = 0; x < w; ++x, dst += 4) {
      const rv::TRGB c = source.GetPixels(x, y);
      dst[0] = c.b;
      dst[1] = c.g;
      dst[2] = c.r;
      dst[3] = 0;
    }
  }
}

void CopyRVAlphaToAlpha(rv::TRVBitmap& alpha, platform::TBitmap& target) {
  const int w = alpha.GetWidth();
  const int h = alpha.GetHeight();
  target.SetPixelFormat(platform::pf8bit);
  target.SetSize(w, h);
  for (int y = 0; y < h; ++y) std::memcpy(target.ScanLine(y), alpha.GetScanLine(y), static_cast<size_t>(w));
}

std::string PictureFileName(const std::string& fileName) {
  return ChangeFileExt(fileName, IsPngName(fileName) ? ".png" : ".tga");
}

int32_t SaveImageWithAlpha(std::string& fileName, const platform::TBitmap& color,
                           const platform::TBitmap& alpha) {
  // A save into memory that passes the picture over needs none made.
  if (common::CapturePassesOver(PictureFileName(fileName))) {
    TSavedFile passed;
    passed.Planned = passed.Name = fileName = PictureFileName(fileName);
    passed.Written = true;
    NoteSavedFile(passed);
    return 0;
  }
  std::unique_ptr<rv::TRVBitmap> image;
  try {
    image = MakeImageWithAlpha(color, alpha);
  } catch (...) {
    TSavedFile failed;
    failed.Planned = failed.Name = PictureFileName(fileName);
    NoteSavedFile(failed);
    return -1;
  }
  return SaveImageWithAlpha(fileName, *image);
}

namespace {

// The file a save writes, as the image library's writers take it: it keeps the system's error of
// the first write that failed, and leaves the file open for the routine that made it.
class TSaveFileStream : public rv::THandleStream {
 public:
  explicit TSaveFileStream(int fd) : THandleStream(fd) {}
  ~TSaveFileStream() override { fd_ = -1; }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    const int error = common::WriteAll(fd_, buffer, static_cast<size_t>(count));
    if (error == 0) return count;
    if (Error == 0) Error = error;
    return 0;
  }
  int Error = 0;
};

// Writes the picture through the image library's writer of its kind into the open file: 0, the
// system's error of the write that failed, or common::kWriteFailed.
int WritePicture(int fd, rv::TRastovaIO& io, bool png) {
  TSaveFileStream stream(fd);
  try {
    if (png)
      io.SaveToStreamPNG(stream);
    else
      io.SaveToStreamTGA(stream);
  } catch (...) {
    // A writer that raised for the write that failed is told by that write's error.
    if (stream.Error == 0) throw;
  }
  if (stream.Error != 0) return stream.Error;
  return io.Aborting ? common::kWriteFailed : 0;
}

// SaveImageWithAlpha's file: what became of it.
TSavedFile StoreImageWithAlpha(std::string& fileName, rv::TRVBitmap& image) {
  TSavedFile failed;
  failed.Planned = failed.Name = PictureFileName(fileName);
  try {
    if (image.IsEmpty() || image.GetPixelFormat() != rv::rv24RGB) return failed;
    const bool png = IsPngName(fileName);
    rv::TRastovaIO io(&image);
    // The image name is that of the name asked for, before any renaming.
    const std::string imageName = ExtractBaseName(fileName);
    if (png) {
      io.Params.PNG_TextKeys = {"Author", "ImageName"};
      io.Params.PNG_TextValues = {kPngAuthor, imageName};
      io.Params.PNG_Interlaced = false;
      io.Params.PNG_Compression = 9;
    } else {
      io.Params.TGA_Author = kTgaAuthor;
      io.Params.TGA_ImageName = common::Utf8ToCp1252(imageName);
      io.Params.TGA_Compressed = true;
    }
    fileName = MakeUniqueFileName(fileName, png ? ".png" : ".tga");
    failed.Name = fileName;
    const common::TReplaceResult result =
        common::ReplaceFile(fileName, [&](int fd) { return WritePicture(fd, io, png); });
    return SavedFile(failed.Planned, fileName, result);
  } catch (...) {
    return failed;
  }
}

}  // namespace

int32_t SaveImageWithAlpha(std::string& fileName, rv::TRVBitmap& image) {
  TSavedFile saved = StoreImageWithAlpha(fileName, image);
  const bool written = saved.Written;
  NoteSavedFile(std::move(saved));
  return written ? 0 : -1;
}

void LoadTextureFile(const std::string& fileName) { LoadTextureFile(common::OpenInputFile(fileName)); }

void LoadTextureFile(const common::TInputFile& file) {
  rv::TRVBitmap picture;
  LoadPictureFile(file, picture, kPictureBounds, {TextureWidth, TextureHeight});
  ReducePictureTo24Bit(picture, TextureWidth, TextureHeight);
  // Nothing of the texture changes before the picture is ready.
  TTextureBitmaps& t = TextureBitmaps();
  CopyRVBitmapToColor(picture, t.LoadedColor);
  if (picture.HasAlphaBitmap()) {
    CopyRVAlphaToAlpha(*picture.AlphaBitmap(), t.LoadedAlpha);
  } else {
    // No alpha in the file: the texture is opaque (not the alpha of the previous texture).
    t.LoadedAlpha.SetPixelFormat(platform::pf8bit);
    t.LoadedAlpha.SetSize(TextureWidth, TextureHeight);
    for (int y = 0; y < t.LoadedAlpha.Height(); ++y)
      std::memset(t.LoadedAlpha.ScanLine(y), 255, static_cast<size_t>(t.LoadedAlpha.Width()));
  }
  t.BaseColor.SetSize(t.LoadedColor.Width(), t.LoadedColor.Height());
  CopyColorPixels(t.LoadedColor, t.BaseColor);
  CopyAlphaRows(t.LoadedAlpha, t.BaseAlpha);
}

void FadeBitmap(rv::TRVBitmap& bitmap) {
  if (bitmap.GetPixelFormat() != rv::rv24RGB) return;
  const std::array<uint8_t, 256>& fade = FadeTable();
  const int w = bitmap.GetWidth();
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    uint8_t* row = bitmap.GetScanLine(y);
    for (int k = 0; k < w * 3; ++k) row[k] = fade[row[k]];
  }
}

int32_t LoadBackgroundPicture(const common::TInputFile& file, platform::TBitmap& bitmap,
                              std::string* reason) {
  try {
    rv::TRVBitmap picture;
    LoadPictureFile(file, picture, kPictureBounds, {kBackgroundSize, kBackgroundSize});
    ReducePictureTo24Bit(picture, kBackgroundSize, kBackgroundSize);
    FadeBitmap(picture);
    if (bitmap.PixelFormat() != platform::pf24bit) bitmap.SetPixelFormat(platform::pf32bit);
    bitmap.SetSize(kBackgroundSize, kBackgroundSize);
    const int bpp = bitmap.PixelFormat() == platform::pf24bit ? 3 : 4;
    for (int y = 0; y < kBackgroundSize; ++y) {
      const uint8_t* src = picture.GetScanLine(y);
      uint8_t* dst = bitmap.ScanLine(y);
      for (int x = 0; x < kBackgroundSize; ++x, src += 3, dst += bpp) std::memcpy(dst, src, 3);
    }
    return 0;
  } catch (const EPictureLoadError& error) {
    if (reason) *reason = error.Reason;
    return -1;
  } catch (...) {
    return -1;
  }
}

namespace {

int32_t DividedParts(int32_t columns, int32_t rows) {
  if (columns <= 0 || rows <= 0 || columns > 1024 || rows > 1024) return 0;
  return settings::AppSettings.DividedHorizontal ? rows / (1024 / columns) : columns / (1024 / rows);
}

std::string DividedPartName(const std::string& base, const std::string& ext, int32_t p) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", p + 1);
  return base + "-" + digits + ext;
}

}  // namespace

std::vector<std::string> DividedImageFileNames(const std::string& base, const std::string& ext,
                                               int32_t columns, int32_t rows) {
  std::vector<std::string> names;
  for (int32_t p = 0; p < DividedParts(columns, rows); ++p)
    names.push_back(PictureFileName(DividedPartName(base, ext, p)));
  return names;
}

namespace {

// Part (x, y, w, h) of the picture, held in any pixel format, as a 24-bit image with an alpha
// channel (the picture's, or opaque): each source row widened in turn, as the whole picture
// widened would give it. Null when it cannot be made.
std::unique_ptr<rv::TRVBitmap> WidenedPart(rv::TRVBitmap& picture, int32_t x, int32_t y, int32_t w, int32_t h) {
  auto part = std::make_unique<rv::TRVBitmap>();
  if (!part->Allocate(w, h, rv::rv24RGB)) return nullptr;
  rv::TRVBitmap* alpha = part->AlphaBitmap();  // created all 255
  rv::TRVBitmap* source = picture.HasAlphaBitmap() ? picture.AlphaBitmap() : nullptr;
  const bool wide = picture.GetPixelFormat() == rv::rv24RGB;
  std::vector<uint8_t> row(wide ? 0 : static_cast<size_t>(picture.GetWidth()) * 3);
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* src = picture.GetScanLine(y + r);
    if (!wide) {
      if (!picture.ConvertRowTo(src, y + r, rv::rv24RGB, row.data())) return nullptr;
      src = row.data();
    }
    std::memcpy(part->GetScanLine(r), src + int64_t{x} * 3, static_cast<size_t>(w) * 3);
    if (source) std::memcpy(alpha->GetScanLine(r), source->GetScanLine(y + r) + x, static_cast<size_t>(w));
  }
  alpha->Full = false;
  return part;
}

}  // namespace

bool SaveDividedImage(const std::string& base, const std::string& ext, const std::string& textureFile,
                      int32_t columns, int32_t rows) {
  if (columns <= 0 || rows <= 0 || columns > 1024 || rows > 1024) return false;
  // The picture of the texture file in its own pixel format, else the base pair.
  rv::TRVBitmap picture;
  bool loaded = false;
  if (FileNameTaken(textureFile)) {
    try {
      LoadPictureFile(textureFile, picture);
      loaded = picture.GetWidth() > 0;
    } catch (...) {
    }
  }
  if (!loaded) {
    const TTextureBitmaps& t = TextureBitmaps();
    try {
      MakeImageWithAlpha(t.BaseColor, t.BaseAlpha)->MoveTo(picture);
    } catch (...) {
      return false;
    }
  }
  const bool horizontal = settings::AppSettings.DividedHorizontal;
  const int32_t n = DividedParts(columns, rows);
  if (n <= 0 || picture.IsEmpty()) return false;
  bool written = true;
  const int32_t width = picture.GetWidth(), height = picture.GetHeight();
  const int32_t size = horizontal ? height : width;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t from = common::RoundInt(static_cast<double>(size) * p / n);
    const int32_t to = common::RoundInt(static_cast<double>(size) * (p + 1) / n);
    if (to <= from) continue;
    std::string partName = DividedPartName(base, ext, p);
    std::unique_ptr<rv::TRVBitmap> part = horizontal ? WidenedPart(picture, 0, from, width, to - from)
                                                     : WidenedPart(picture, from, 0, to - from, height);
    if (!part) {
      TSavedFile failed;
      failed.Planned = failed.Name = PictureFileName(partName);
      NoteSavedFile(failed);
      written = false;
      continue;
    }
    if (SaveImageWithAlpha(partName, *part) != 0) written = false;
  }
  return written;
}

}  // namespace shape
