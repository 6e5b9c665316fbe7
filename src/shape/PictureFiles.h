#pragma once
// The shape's picture files: the one writer that stores a colour image with an 8-bit alpha image
// as PNG or Targa marked with the program's author text, the loading of textures and background
// pictures at their fixed sizes, and the saving of a texture in parts that match a divided
// sculpt map. Every load and save goes through the image library's I/O component, created and
// freed within the call; a load it reports as failed is an EPictureLoadError, which carries why, as
// that load found it. The component reads the file opened through common::OpenInputFile and writes
// into the file common::ReplaceFile makes, so that a save's failure comes with the error of the
// write that failed.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/Exception.h"
#include "common/InputFile.h"
#include "rastova/core/RVProgressRec.h"
#include "shape/SculptCodec.h"

namespace platform {
class TBitmap;
}
namespace rv {
class TRVBitmap;
}

namespace shape {

// A picture file that could not be loaded (the I/O component reported a failure or left no image),
// with why, as a sentence of its own for the box that names the file. The reason is read from
// what that load found (the I/O component's verdict on it), never from a second look at the
// pixels: the file is not a regular file one may read (OpenFailureSentence), it is too large
// (kFileTooLarge), its name has no picture's extension, its content is no picture of the kind
// the extension names ("It is not a PNG picture."), its data ran dry ("The file is cut short."),
// a part is damaged ("A part of it is damaged."), or the picture is larger than the road takes
// ("The picture is too large: 30000 x 30000 pixels, more than the 178,956,970 this program
// opens.", the size and the limit as the image library's refusal names them). Empty when the load
// told no cause.
class EPictureLoadError : public common::Exception {
 public:
  explicit EPictureLoadError(const std::string& message, std::string reason = {}, int64_t width = 0,
                             int64_t height = 0)
      : common::Exception(message), Reason(std::move(reason)), Width(width), Height(height) {}
  std::string Reason;
  // The size the picture's header gave, 0 when the load did not read it.
  int64_t Width, Height;
};

// Author marks of the written files.
inline constexpr char kPngAuthor[] = "DURIM PROJECT";
inline constexpr char kTgaAuthor[] = "DURIM PROJECT Ver.3.0";
// Size of a background picture.
constexpr int32_t kBackgroundSize = 511;

// The most bytes a picture file the program loads may hold. A sculpt map holds at most 262,144
// pixels (512 x 512, 4096 x 64, ...): at most 2 MiB in any format, at eight bytes a pixel, so a
// file of many times that is no sculpt map. Textures and background pictures are resampled to at
// most 1024 x 1024 pixels: 4 GiB holds twice over a picture of 16,384 x 16,384 pixels of four
// 16-bit samples stored uncompressed, far more than any texture.
inline constexpr int64_t kSculptPictureMaxBytes = int64_t{64} << 20;
inline constexpr int64_t kPictureMaxBytes = int64_t{4} << 30;

// What a road takes of a picture file: its bytes, told by the file's size before anything is read,
// and the picture's pixels, told by the reader from the header before anything is decoded (the I/O
// component's MaxPicturePixels).
struct TPictureBounds {
  int64_t MaxBytes;
  int64_t MaxPixels;
};
// Textures and background pictures are reduced to what the program keeps of them (at most
// 1024 x 1024 pixels, 1533 x 1022 for a background split over the six sides) as they are held in
// their own pixel format, never widened whole: any picture the field's tools make and the peers
// open serves, up to the library's limit (Pillow's, 178,956,970 pixels).
inline constexpr TPictureBounds kPictureBounds{kPictureMaxBytes, rv::kDefaultMaxPicturePixels};
// A sculpt map is used at its own size: no larger picture is one.
inline constexpr TPictureBounds kSculptMapBounds{kSculptPictureMaxBytes, kSculptMapMaxPixels};

// A picture's width and height.
struct TPictureSize {
  int32_t Width = 0, Height = 0;
};

// Loads the open picture file into `bitmap` in its own pixel format through the I/O component
// (format by the extension of its name) and returns the Targa author text ("" for other formats).
// A file of more than `bounds.MaxBytes` is refused by its size before it is read, and a picture of
// more than `bounds.MaxPixels` pixels by its header before it is decoded. Throws EPictureLoadError,
// with the reason, for a file that is not open or refused, and when the component reports a
// failure (a file cut short among them) or leaves no image; errors the component raises pass
// through.
// A road that reduces the picture names the least size it keeps of it in `need` (both sides
// positive): a format whose reader decodes reduced (JPEG at 1/2, 1/4, 1/8; JPEG 2000 by whole
// resolution levels) comes at the most reduced size still at least that, the others at their own
// size (rv::TIOParamsVals::DecodeAtLeastWidth). `stored`, when given, receives the picture's own
// size, which the bitmap's then may not be.
std::string LoadPictureFile(const common::TInputFile& file, rv::TRVBitmap& bitmap,
                            const TPictureBounds& bounds = kPictureBounds, TPictureSize need = {},
                            TPictureSize* stored = nullptr);
// The same for a file named, opened through common::OpenInputFile.
std::string LoadPictureFile(const std::string& fileName, rv::TRVBitmap& bitmap,
                            const TPictureBounds& bounds = kPictureBounds, TPictureSize need = {},
                            TPictureSize* stored = nullptr);

// Stores the 32-bit colour bitmap with the 8-bit alpha bitmap (its pixel values are the opacity):
// PNG when the extension is ".png" in any case, else Targa, under the name MakeUniqueFileName
// gives, which comes back in `fileName`, through the one file replacement. 0 on success, -1 when
// anything failed (nothing is shown; `fileName` then holds what it was given or the name chosen
// before the failure).
// The name SaveImageWithAlpha writes for `fileName` (before any renaming): its extension
// replaced by ".png" when it is ".png" in any case, else by ".tga" ("tex" gives "tex.tga").
std::string PictureFileName(const std::string& fileName);
// Each call notes the file it stored or failed to store (NoteSavedFile), with the system's error
// of the write that failed.
int32_t SaveImageWithAlpha(std::string& fileName, const platform::TBitmap& color,
                           const platform::TBitmap& alpha);
// The same for a 24-bit image buffer that carries the alpha as its alpha channel (the sculpt-map
// writer paints its maps straight into one). The image is not changed.
int32_t SaveImageWithAlpha(std::string& fileName, rv::TRVBitmap& image);

// Loads a texture picture (within kPictureBounds; decoded reduced where its format offers it, no
// smaller than the texture), resampled (Lanczos, radius 3) to
// TextureWidth x TextureHeight, into the loaded pair and copies it into the base pair. A picture
// without alpha gets an opaque alpha. Errors reach the caller (a failed load as EPictureLoadError
// with its reason); the bitmaps then keep what they held.
void LoadTextureFile(const common::TInputFile& file);
void LoadTextureFile(const std::string& fileName);

// Brings a loaded picture to 24-bit colour. Throws EPictureLoadError when it cannot.
void LoadedPictureTo24Bit(rv::TRVBitmap& bitmap);
// Scales `bitmap` (alpha channel included) to width x height with the Lanczos filter of radius
// 3 (a processing component made for the call). Throws EPictureLoadError when the image does
// not come out at that size.
void ResamplePictureLanczos3(rv::TRVBitmap& bitmap, int32_t width, int32_t height);
// A loaded picture, in its own pixel format, brought to width x height 24-bit colour (alpha
// channel included): resampled first, then widened, so that only the picture of that size is ever
// held at 24 bits (the resampler widens each source row as it reads it). The pixels are those of
// the picture widened whole and then resampled. Throws EPictureLoadError when it cannot.
void ReducePictureTo24Bit(rv::TRVBitmap& bitmap, int32_t width, int32_t height);

// Fills `bitmap` (left as 24 or made 32 bits per pixel) with the faded picture at 511 x 511
// (within kPictureBounds; decoded reduced where its format offers it, no smaller than that). 0 on success, -1 when anything failed; then `reason`, when given,
// tells why, as EPictureLoadError does (empty for a failure after the load).
int32_t LoadBackgroundPicture(const common::TInputFile& file, platform::TBitmap& bitmap,
                              std::string* reason = nullptr);

// Lightens a 24-bit picture in place: every byte v becomes min(255, nearest(0.4 v + 153)).
void FadeBitmap(rv::TRVBitmap& bitmap);

// Saves the texture in parts: the picture of `textureFile` when it loads, else the base pair.
// The picture is held in its own pixel format; each part in turn is widened from its rows to
// 24-bit colour with alpha, written and freed, so that no more than one part is ever held wide.
// With "Divided Horizontal" on, N = rows div (1024 div columns) parts stacked from the top; off,
// N = columns div (1024 div rows) side by side; part p covers nearest(size * p / N) up to
// nearest(size * (p + 1) / N). Part p is saved as base + "-" + (p + 1, two digits) + ext, so
// part 01 is the top (or left) of the texture, the other way round from the sculpt-map parts.
// True when every part was written; false when a part failed or there was nothing to divide.
// The parts' names SaveDividedImage writes, before any renaming.
std::vector<std::string> DividedImageFileNames(const std::string& base, const std::string& ext, int32_t columns,
                                               int32_t rows);
bool SaveDividedImage(const std::string& base, const std::string& ext, const std::string& textureFile,
                      int32_t columns, int32_t rows);

// Image buffer <-> drawing-layer bitmap copies (24-bit RGB <-> 32-bit colour, 8-bit alpha).
// The target takes the source's size.
void CopyRVBitmapToColor(rv::TRVBitmap& source, platform::TBitmap& color);
void CopyRVAlphaToAlpha(rv::TRVBitmap& alpha, platform::TBitmap& target);

}  // namespace shape
