#pragma once
// The shape's picture files: the one writer that stores a colour image with an 8-bit alpha image
// as PNG or Targa marked with the program's author text, the loading of textures and background
// pictures at their fixed sizes, and the saving of a texture in parts that match a divided
// sculpt map. Every load and save goes through the image library's I/O component, created and
// freed within the call; a load it reports as failed is an EPictureLoadError. The component reads
// the file opened through common::OpenInputFile and writes into the file common::ReplaceFile
// makes, so that a save's failure comes with the error of the write that failed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "common/InputFile.h"

namespace platform {
class TBitmap;
}
namespace rv {
class TRVBitmap;
}

namespace shape {

// A picture file that could not be loaded (the I/O component reported a failure or left no image).
class EPictureLoadError : public common::Exception {
 public:
  using common::Exception::Exception;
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

// Loads the open picture file into `bitmap` through the I/O component (format by the extension
// of its name) and returns the Targa author text ("" for other formats). A file of more than
// `maxBytes` is refused by its size before it is read (EFileRefused). Throws EPictureLoadError
// for a file that is not open, and when the component reports a failure (a file cut short among
// them) or leaves no image; errors the component raises pass through.
std::string LoadPictureFile(const common::TInputFile& file, rv::TRVBitmap& bitmap, int64_t maxBytes);
// The same for a file named, opened through common::OpenInputFile, within kPictureMaxBytes.
std::string LoadPictureFile(const std::string& fileName, rv::TRVBitmap& bitmap);

// Asked about the width and height a picture's header gives: false when the caller cannot use
// that size (and tells of it itself).
using TPictureSizeCheck = std::function<bool(int64_t width, int64_t height)>;
// Why an open picture file that LoadPictureFile refused could not be read, as a sentence of its
// own for the box that names the file: it is larger than `maxBytes`, it is not a picture of the
// kind its extension names, it is cut short, it is too large, or a part of it is damaged. Empty
// when none of these can be told, and when `sizeUsable` refuses the size its header gives. At
// most 64 MiB of the file are looked at, and it is decoded again at most once. A file whose
// extension is no picture's (the extension chooses the reader) is told so.
std::string PictureLoadFailure(const common::TInputFile& file, int64_t maxBytes,
                               const TPictureSizeCheck& sizeUsable = {});

namespace reason_probe {
// The most zeros PictureLoadFailure has asked to put after a file's bytes for a decode (the tests
// set it to 0 and look); a decode that would take more than FinderTailLimit (when not negative) is
// not run.
extern int64_t FinderTailLimit;
extern int64_t FinderTailAsked;
}  // namespace reason_probe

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

// Loads a texture picture (within kPictureMaxBytes), resampled (Lanczos, radius 3) to
// TextureWidth x TextureHeight, into the loaded pair and copies it into the base pair. A picture
// without alpha gets an opaque alpha. Errors reach the caller; the bitmaps then keep what they
// held.
void LoadTextureFile(const common::TInputFile& file);
void LoadTextureFile(const std::string& fileName);

// Brings a loaded picture to 24-bit colour. Throws EPictureLoadError when it cannot.
void LoadedPictureTo24Bit(rv::TRVBitmap& bitmap);
// Scales `bitmap` (alpha channel included) to width x height with the Lanczos filter of radius
// 3 (a processing component made for the call). Throws EPictureLoadError when the image does
// not come out at that size.
void ResamplePictureLanczos3(rv::TRVBitmap& bitmap, int32_t width, int32_t height);

// Fills `bitmap` (left as 24 or made 32 bits per pixel) with the faded picture at 511 x 511
// (within kPictureMaxBytes). 0 on success, -1 when anything failed.
int32_t LoadBackgroundPicture(const common::TInputFile& file, platform::TBitmap& bitmap);

// Lightens a 24-bit picture in place: every byte v becomes min(255, nearest(0.4 v + 153)).
void FadeBitmap(rv::TRVBitmap& bitmap);

// Both bitmaps take the picture's own size: colour 32 bits per pixel, alpha 8 bits (all 255 when
// the picture has none). True when a picture wider than 0 was loaded; false on any error.
bool LoadPictureWithAlpha(const std::string& fileName, platform::TBitmap& color, platform::TBitmap& alpha);

// Saves the texture in parts: the picture of `textureFile` when it loads, else the base pair.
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
