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

namespace reason_probe {
int64_t FinderTailLimit = -1;
int64_t FinderTailAsked = 0;
}  // namespace reason_probe

namespace {

// Whether a JPEG's bytes end with its end-of-image marker, past the zeros and blanks some
// writers put after it. The reader ends a stream that stops early as if the marker were there,
// so a picture without it was cut short.
bool EndsWithJpegEnd(const uint8_t* b, size_t n) {
  while (n > 0 && (b[n - 1] == 0 || b[n - 1] == ' ' || b[n - 1] == '\r' || b[n - 1] == '\n')) --n;
  return n >= 2 && b[n - 2] == 0xFF && b[n - 1] == 0xD9;
}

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

// Copies the rows of a part (x, y, w, h) of the colour and alpha bitmaps into new part bitmaps.
void CopyPart(const platform::TBitmap& color, const platform::TBitmap& alpha, int x, int y, int w, int h,
              platform::TBitmap& partColor, platform::TBitmap& partAlpha) {
  partColor.SetSize(w, h);
  partAlpha.SetSize(w, h);
  for (int r = 0; r < h; ++r) {
    std::memcpy(partColor.ScanLine(r), color.ScanLine(y + r) + int64_t{x} * 4, static_cast<size_t>(w) * 4);
    std::memcpy(partAlpha.ScanLine(r), alpha.ScanLine(y + r) + x, static_cast<size_t>(w));
  }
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

// The image library's file type for the picture's name, as its file loads choose it: by the
// extension.
int32_t PictureTypeOf(const std::string& fileName) {
  std::string kind = ExtractFileExt(fileName);
  if (!kind.empty() && kind[0] == '.') kind.erase(0, 1);
  return rv::FileTypeOfExtension(kind);
}

}  // namespace

std::string LoadPictureFile(const common::TInputFile& file, rv::TRVBitmap& bitmap, int64_t maxBytes) {
  if (!file.IsOpen()) throw EPictureLoadError("Cannot open the picture \"" + file.Name() + "\"");
  if (file.Size() > maxBytes) throw EFileRefused(true);
  const int32_t type = PictureTypeOf(file.Name());
  rv::TRastovaIO io(&bitmap);
  TInputFileStream stream(file);
  // A stream that no reader takes leaves Aborting as it was.
  io.Aborting = true;
  if (type == rv::ioWMF || type == rv::ioEMF) {
    // A metafile is drawn only from content that is one.
    if (rv::FindStreamFormat(stream) == type) io.LoadFromStream(stream);
  } else if (type != 0) {
    io.LoadFromStreamFormat(stream, type);
  }
  // The component reports a failed load through Aborting; a half-read picture is no picture.
  if (io.Aborting || bitmap.IsEmpty())
    throw EPictureLoadError("Cannot load the picture \"" + file.Name() + "\"");
  return io.Params.FileType == rv::ioTGA ? io.Params.TGA_Author : std::string();
}

std::string LoadPictureFile(const std::string& fileName, rv::TRVBitmap& bitmap) {
  return LoadPictureFile(common::OpenInputFile(fileName), bitmap, kPictureMaxBytes);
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
  LoadPictureFile(file, picture, kPictureMaxBytes);
  LoadedPictureTo24Bit(picture);
  ResamplePictureLanczos3(picture, TextureWidth, TextureHeight);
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

int32_t LoadBackgroundPicture(const common::TInputFile& file, platform::TBitmap& bitmap) {
  try {
    rv::TRVBitmap picture;
    LoadPictureFile(file, picture, kPictureMaxBytes);
    LoadedPictureTo24Bit(picture);
    ResamplePictureLanczos3(picture, kBackgroundSize, kBackgroundSize);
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
  } catch (...) {
    return -1;
  }
}

bool LoadPictureWithAlpha(const std::string& fileName, platform::TBitmap& color, platform::TBitmap& alpha) {
  try {
    rv::TRVBitmap picture;
    LoadPictureFile(fileName, picture);
    LoadedPictureTo24Bit(picture);
    CopyRVBitmapToColor(picture, color);
    if (picture.HasAlphaBitmap()) {
      CopyRVAlphaToAlpha(*picture.AlphaBitmap(), alpha);
    } else {
      alpha.SetPixelFormat(platform::pf8bit);
      alpha.SetSize(color.Width(), color.Height());
      for (int y = 0; y < alpha.Height(); ++y)
        std::memset(alpha.ScanLine(y), 255, static_cast<size_t>(alpha.Width()));
    }
    return color.Width() > 0;
  } catch (...) {
    return false;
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

bool SaveDividedImage(const std::string& base, const std::string& ext, const std::string& textureFile,
                      int32_t columns, int32_t rows) {
  if (columns <= 0 || rows <= 0 || columns > 1024 || rows > 1024) return false;
  platform::TBitmap color(0, 0, platform::pf32bit), alpha(0, 0, platform::pf8bit);
  if (!(FileNameTaken(textureFile) && LoadPictureWithAlpha(textureFile, color, alpha))) {
    const TTextureBitmaps& t = TextureBitmaps();
    color.Assign(t.BaseColor);
    alpha.Assign(t.BaseAlpha);
    if (alpha.Width() != color.Width() || alpha.Height() != color.Height()) {
      alpha.SetSize(color.Width(), color.Height());
    }
  }
  const bool horizontal = settings::AppSettings.DividedHorizontal;
  const int32_t n = DividedParts(columns, rows);
  if (n <= 0 || color.Empty()) return false;
  bool written = true;
  const int32_t size = horizontal ? color.Height() : color.Width();
  platform::TBitmap partColor(0, 0, platform::pf32bit), partAlpha(0, 0, platform::pf8bit);
  for (int32_t p = 0; p < n; ++p) {
    const int32_t from = common::RoundInt(static_cast<double>(size) * p / n);
    const int32_t to = common::RoundInt(static_cast<double>(size) * (p + 1) / n);
    if (to <= from) continue;
    if (horizontal)
      CopyPart(color, alpha, 0, from, color.Width(), to - from, partColor, partAlpha);
    else
      CopyPart(color, alpha, from, 0, to - from, color.Height(), partColor, partAlpha);
    std::string partName = DividedPartName(base, ext, p);
    if (SaveImageWithAlpha(partName, partColor, partAlpha) != 0) written = false;
  }
  return written;
}

namespace {

// The image library reads no picture of more pixels than this, and libpng none wider or higher
// than a million pixels.
constexpr int64_t kMaxPicturePixels = int64_t(1) << 31;
constexpr int64_t kMaxPngSide = 1000000;
// Bytes of a file looked at to tell why it did not load: far more than any sculpt map takes.
constexpr int64_t kMaxLookedAt = int64_t(64) << 20;
// Zeros after the file for the read of its header: a reader that scans for its next part goes
// through them, so they are few.
constexpr int64_t kHeaderTail = 65536;

// The bytes of a file followed by as many zeros as `tail` says, read-only; it notes whether a
// reader took any of the zeros, that is, needed more than the file holds.
class TZeroTailStream : public rv::TStream {
 public:
  TZeroTailStream(const std::vector<uint8_t>& bytes, int64_t tail)
      : bytes_(bytes), size_(static_cast<int64_t>(bytes.size()) + std::max<int64_t>(tail, 0)) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::clamp<int64_t>(size_ - pos_, 0, std::max<int64_t>(count, 0));
    const int64_t held = static_cast<int64_t>(bytes_.size());
    const int64_t real = std::clamp<int64_t>(held - pos_, 0, n);
    if (real > 0) std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(real));
    if (n > real) {
      std::memset(static_cast<uint8_t*>(buffer) + real, 0, static_cast<size_t>(n - real));
      TailRead = true;
    }
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, rv::TSeekOrigin origin) override {
    const int64_t from = origin == rv::soBeginning ? 0 : origin == rv::soCurrent ? pos_ : size_;
    pos_ = std::max<int64_t>(0, from + offset);
    return pos_;
  }
  int64_t GetSize() override { return size_; }
  void SetSize(int64_t) override {}
  bool TailRead = false;

 private:
  const std::vector<uint8_t>& bytes_;
  int64_t size_;
  int64_t pos_ = 0;
};

// The width and height a PNG's header chunk gives (libpng refuses the header of a picture wider
// than its limit, so the reader cannot tell them).
bool PngHeaderSize(const std::vector<uint8_t>& b, int64_t& width, int64_t& height) {
  if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return false;
  auto be32 = [&b](size_t at) {
    return int64_t(b[at]) << 24 | int64_t(b[at + 1]) << 16 | int64_t(b[at + 2]) << 8 | b[at + 3];
  };
  width = be32(16);
  height = be32(20);
  return true;
}

uint32_t LittleEndian(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes && at + size_t(i) < b.size(); ++i) v |= uint32_t(b[at + size_t(i)]) << (8 * i);
  return v;
}

// Whether the bytes begin as a TIFF does, with a first directory (its entry count, entries and
// next offset) the file does not hold whole. Writers put the directory after the pixels, so it is
// the first thing a cut takes, and without it nothing tells a TIFF.
bool TiffDirectoryCutOff(const std::vector<uint8_t>& b) {
  static const uint8_t kLittle[4] = {'I', 'I', 42, 0}, kBig[4] = {'M', 'M', 0, 42};
  if (b.size() < 2) return false;
  const size_t head = std::min<size_t>(b.size(), 4);
  const bool little = std::memcmp(b.data(), kLittle, head) == 0, big = std::memcmp(b.data(), kBig, head) == 0;
  if (!little && !big) return false;
  if (b.size() < 8) return true;
  const auto number = [&](uint64_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(b[at + uint64_t(i)]) << (8 * (little ? i : bytes - 1 - i));
    return v;
  };
  const uint64_t first = number(4, 4);
  if (first < 8) return false;
  return first + 2 > b.size() || first + 2 + 12 * number(first, 2) + 4 > b.size();
}

// Whether the bytes begin as an HD Photo does ("II", 0xBC, 1) with its first directory, or the
// image or alpha plane that directory places (tags 0xBCC0 to 0xBCC3: offset and byte count), not
// held whole by the file. The planes take the most of the file, so a cut takes them first.
bool HdpPlaneCutOff(const std::vector<uint8_t>& b) {
  static const uint8_t kHead[4] = {'I', 'I', 0xBC, 0x01};
  if (b.size() < 4 || std::memcmp(b.data(), kHead, 4) != 0) return false;
  const uint64_t size = b.size();
  if (size < 8) return true;
  const uint64_t first = LittleEndian(b, 4, 4);
  if (first < 8 || first + 2 > size) return first >= 8;
  const uint64_t entries = LittleEndian(b, first, 2);
  if (first + 2 + 12 * entries + 4 > size) return true;
  uint64_t at[2] = {0, 0}, count[2] = {0, 0};
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t e = first + 2 + 12 * i;
    const uint32_t tag = LittleEndian(b, e, 2), kind = LittleEndian(b, e + 2, 2);
    const uint32_t value = kind == 3 ? LittleEndian(b, e + 8, 2) : LittleEndian(b, e + 8, 4);
    if (tag >= 0xBCC0 && tag <= 0xBCC3) (tag % 2 == 0 ? at : count)[(tag - 0xBCC0) / 2] = value;
  }
  for (int k = 0; k < 2; ++k)
    if (at[k] > 0 && count[k] > 0 && at[k] + count[k] > size) return true;
  return false;
}

// Decodes the bytes from memory with `tail` zeros after them: whether the reader took any of the
// zeros (it needed more than the file holds), and whether a picture came out.
struct TTailDecode {
  bool TailRead = false;
  bool Loaded = false;
};
TTailDecode DecodeWithTail(const std::vector<uint8_t>& bytes, int32_t type, int64_t tail) {
  reason_probe::FinderTailAsked = std::max(reason_probe::FinderTailAsked, tail);
  if (reason_probe::FinderTailLimit >= 0 && tail > reason_probe::FinderTailLimit) return {};
  TZeroTailStream padded(bytes, tail);
  rv::TRVBitmap picture;
  rv::TRastovaIO io(&picture);
  io.LoadFromStreamFormat(padded, type);
  return {padded.TailRead, !io.Aborting && !picture.IsEmpty()};
}

// The fewest bytes the pixels of a picture of the header's size can take in the file's format,
// whatever they show: a file holding fewer cannot hold them, and is cut short. Stored samples take
// their bits (rows of PNM text take more); a Targa run of at most 128 pixels costs a byte and a
// pixel, a PCX run of at most 63 bytes two bytes, and deflate gives at most 1,032 bytes for one.
// The codes of the other formats (LZW, fax, wavelets, BMP's run lengths that skip pixels) are taken
// to give at most 2^20 pixels a byte, far more than any of them does for a picture of this size.
int64_t LeastDataBytes(int32_t type, const std::vector<uint8_t>& bytes, const rv::TIOParamsVals& params) {
  const int64_t width = params.Width, height = params.Height, pixels = width * height;
  int64_t bits = int64_t(std::clamp(params.BitsPerSample, 1, 64)) * std::clamp(params.SamplesPerPixel, 1, 8);
  const auto stored = [&] { return (width * bits + 7) / 8 * height; };
  switch (type) {
    case rv::ioTGA: {
      // Four samples of 8 bits stand for 15-bit pixels too.
      if (bits == 32) bits = 15;
      const int64_t unit = std::max<int64_t>(1, (bits + 7) / 8);
      return params.TGA_Compressed ? stored() / unit / 128 * (1 + unit) : stored();
    }
    case rv::ioBMP: {
      // Samples stored as they are: no compression, bit fields (3 and 6) or a core header.
      const uint32_t header = LittleEndian(bytes, 14, 4), compression = LittleEndian(bytes, 30, 4);
      if (bytes.size() < 34 || (header >= 40 && compression != 0 && compression != 3 && compression != 6))
        break;
      return stored();
    }
    case rv::ioPXM:
      return stored();
    case rv::ioPCX:
      return stored() / 32;
    case rv::ioPNG:
      return ((width * bits + 7) / 8 + 1) * height / 1032;
    default:
      break;
  }
  return pixels >> 20;
}

// How the content stands to the file type its extension names (icons and cursors share their
// form). A header cut short may not be recognised: it is when the zeros after it make it so, and a
// TIFF is when its first directory runs past the end. WBMP has no signature: any content may be one.
enum class TContent { Recognised, HeaderCutShort, Foreign };
TContent ContentOf(const std::vector<uint8_t>& bytes, int32_t type, bool whole) {
  auto same = [type](int32_t found) {
    const bool icon = type == rv::ioICO || type == rv::ioCUR;
    return found == type || (icon && (found == rv::ioICO || found == rv::ioCUR));
  };
  if (type == rv::ioWBMP) return TContent::Recognised;
  rv::TRVMemStream content(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (same(rv::FindStreamFormat(content))) return TContent::Recognised;
  if (!whole) return TContent::Foreign;
  if (type == rv::ioTIFF && TiffDirectoryCutOff(bytes)) return TContent::HeaderCutShort;
  TZeroTailStream padded(bytes, kHeaderTail);
  return same(rv::FindStreamFormat(padded)) ? TContent::Recognised : TContent::Foreign;
}

// Why the picture file, which did not load, could not be read: PictureLoadFailure. The work is
// bounded: the file is decoded again only when its header gives a usable size, then from memory
// with zeros after its end, so that a reader that wants more than the file holds is seen to take
// them. The header itself is read through a buffer that takes the zeros whatever the reader
// needs, so a header that fails is decoded once more on its own to tell a cut from damage.
std::string LoadFailureOf(const common::TInputFile& file, int64_t maxBytes,
                          const TPictureSizeCheck& sizeUsable) {
  if (!file.IsOpen()) return OpenFailureSentence(file);
  if (file.Size() > maxBytes) return kFileTooLarge;
  std::string kind = ExtractFileExt(file.Name());
  if (!kind.empty() && kind[0] == '.') kind.erase(0, 1);
  for (char& ch : kind) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const int32_t type = rv::FileTypeOfExtension(kind);
  // The extension chooses the reader: without a picture's, none is tried.
  if (type == 0) return "Its name does not end in a picture's extension.";
  const bool whole = file.Size() <= kMaxLookedAt;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min(file.Size(), kMaxLookedAt)));
  const int64_t n = file.ReadAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  if (n < 0) return std::string();
  bytes.resize(static_cast<size_t>(n));
  const std::string cutShort = "The file is cut short.", damaged = "A part of it is damaged.";
  switch (ContentOf(bytes, type, whole)) {
    case TContent::Recognised:
      break;
    case TContent::HeaderCutShort:
      return cutShort;
    case TContent::Foreign:
      return "It is not a " + kind + " picture.";
  }
  if (type == rv::ioHDP && whole && HdpPlaneCutOff(bytes)) return cutShort;
  // The JPEG reader takes its input in large blocks, zeros and all: its marker tells instead.
  const bool jpeg = type == rv::ioJPEG;
  int64_t width = 0, height = 0;
  rv::TIOParamsVals params;  // what the header claims
  {
    TZeroTailStream header(bytes, whole ? kHeaderTail : 0);
    rv::TRastovaIO io;
    io.ParamsFromStreamFormat(header, type);
    if (io.Aborting) {
      if (type == rv::ioPNG && PngHeaderSize(bytes, width, height) &&
          (width > kMaxPngSide || height > kMaxPngSide))
        return "The picture is too large.";
      if (!whole) return damaged;
      if (jpeg) return EndsWithJpegEnd(bytes.data(), bytes.size()) ? damaged : cutShort;
      return DecodeWithTail(bytes, type, kHeaderTail).TailRead ? cutShort : damaged;
    }
    width = io.Params.Width;
    height = io.Params.Height;
    params.Width = io.Params.Width;
    params.Height = io.Params.Height;
    params.BitsPerSample = io.Params.BitsPerSample;
    params.SamplesPerPixel = io.Params.SamplesPerPixel;
    params.TGA_Compressed = io.Params.TGA_Compressed;
  }
  if (width > INT32_MAX || height > INT32_MAX || width * height > kMaxPicturePixels)
    return "The picture is too large.";
  if (sizeUsable && !sizeUsable(width, height)) return std::string();
  if (!whole) return damaged;
  if (jpeg) return EndsWithJpegEnd(bytes.data(), bytes.size()) ? damaged : cutShort;
  // A file too small for the pixels its header claims is told so before any decode; what is
  // decoded then, the file's bytes justify.
  if (static_cast<int64_t>(bytes.size()) < LeastDataBytes(type, bytes, params)) return cutShort;
  // At most 8 bytes a pixel, and room for what follows the pixels.
  const TTailDecode padded = DecodeWithTail(bytes, type, width * height * 8 + kHeaderTail);
  return padded.TailRead || padded.Loaded ? cutShort : damaged;
}

}  // namespace

std::string PictureLoadFailure(const common::TInputFile& file, int64_t maxBytes,
                               const TPictureSizeCheck& sizeUsable) {
  // Nothing to tell when looking at the file fails in its turn.
  try {
    return LoadFailureOf(file, maxBytes, sizeUsable);
  } catch (...) {
    return std::string();
  }
}

}  // namespace shape
