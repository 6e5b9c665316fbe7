// The editor's picture road: a picture file loaded as the editor loads it (LoadPictureFile, whose
// failure carries the reason its own load found), as a texture (decoded reduced where its format
// offers it, then resampled to the texture's size before it is widened), as a background picture,
// or as a sculpt map (weighed by its size before it is converted). The first byte chooses the
// file's extension (its low six bits, kExtensions) and the road (its top two bits); the rest is the
// file's content. Every input is read the same whatever ran before it in the process: the texture
// roads lay out the editor's default shape (33 x 33 points, a texture of 512 x 512) themselves, as
// the sculpt road lays out its own.
#include <exception>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ImageInput.h"
#include "fuzz/PictureExtensions.h"
#include "fuzz/ShapeInput.h"
#include "platform/gfx/Bitmap.h"
#include "rastova/core/RVBitmap.h"
#include "shape/PictureFiles.h"
#include "shape/SculptImage.h"
#include "shape/TextureBitmaps.h"

namespace {

// What the roads tell goes here, so that making it is not left out.
volatile size_t told = 0;

// The most pixels of a picture the texture and background roads resample: their resampling works
// in proportion to the picture as decoded, a few seconds a million pixels under the fuzzer's
// tracing of every comparison; a picture that decodes larger goes no further than its decode.
// A picture decoded reduced (a JPEG scaled, a JPEG 2000 stream at a lower resolution) passes it
// from far larger sizes: a 4,096 x 4,096 JPEG is decoded at 512 x 512 for the texture.
constexpr int64_t kResampledPixels = int64_t{1} << 20;

// Loads the picture as the road asks it (`need`: decoded reduced where its format offers it, to no
// less than that size): false when it loads with more than `most` pixels.
bool FailsOrHasAtMost(const std::string& name, int64_t most, shape::TPictureSize need = {}) {
  rv::TRVBitmap picture;
  try {
    shape::LoadPictureFile(name, picture, shape::kPictureBounds, need);
  } catch (const shape::EPictureLoadError& error) {
    told = told + error.Reason.size();
    return true;
  }
  return int64_t{picture.GetWidth()} * picture.GetHeight() <= most;
}

// The editor's default shape, whose grid sets the texture's size (shape::TextureWidth and
// TextureHeight, which the texture bitmaps follow).
void DefaultShape() { zephor_fuzz::FreshShape(shape::SCTYPE_SPHERE, 33, 33); }

void Road(unsigned road, const std::string& name) {
  switch (road) {
    case 0:
      FailsOrHasAtMost(name, 0);
      break;
    case 1:
      DefaultShape();
      if (FailsOrHasAtMost(name, kResampledPixels, {shape::TextureWidth, shape::TextureHeight}))
        shape::LoadTextureFile(name);
      break;
    case 2: {
      if (!FailsOrHasAtMost(name, kResampledPixels, {shape::kBackgroundSize, shape::kBackgroundSize})) break;
      platform::TBitmap background(0, 0, platform::pf32bit);
      std::string reason;
      shape::LoadBackgroundPicture(common::OpenInputFile(name), background, &reason);
      told = told + reason.size();
      break;
    }
    default: {
      std::string problem, reason;
      shape::ReadSculptImage(zephor_fuzz::FreshShape(shape::SCTYPE_SPHERE, 9, 9), name, -1, &problem,
                             &reason);
      told = told + problem.size() + reason.size();
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zephor_fuzz::StartImageLibrary();
  static const bool ready = (zephor_fuzz::CheckEveryExtensionListed("editor_picture_fuzzer"), DefaultShape(),
                             shape::CreateTextureBitmaps(), true);
  (void)ready;
  const unsigned choice = zephor_fuzz::TakeChoice(data, size, 256);
  const std::string ext = zephor_fuzz::kExtensions[choice & 63];
  const zephor_fuzz::TempFile file("editor_picture", "." + ext, data, size);
  if (file.Name().empty()) return 0;
  try {
    Road(choice >> 6, file.Name());
  } catch (const std::exception&) {
  }
  return 0;
}
