// The editor's picture road: a picture file loaded as the editor loads it (LoadPictureFile, whose
// failure carries the reason its own load found), as a texture (reduced to the texture's size
// before it is widened), as a background picture, or as a sculpt map (weighed by its size before
// it is converted). The first byte chooses the file's extension (its low six bits, kExtensions)
// and the road (its top two bits); the rest is the file's content.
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

// The most pixels of a picture the texture and background roads are given: their resampling works
// in proportion to the picture, a few seconds a million pixels under the fuzzer's tracing of every
// comparison; a larger picture that loads goes the load's road only.
constexpr int64_t kResampledPixels = int64_t{1} << 20;

// Loads the picture as every road does: false when it loads with more than `most` pixels.
bool FailsOrHasAtMost(const std::string& name, int64_t most) {
  rv::TRVBitmap picture;
  try {
    shape::LoadPictureFile(name, picture);
  } catch (const shape::EPictureLoadError& error) {
    told = told + error.Reason.size();
    return true;
  }
  return int64_t{picture.GetWidth()} * picture.GetHeight() <= most;
}

void Road(unsigned road, const std::string& name) {
  switch (road) {
    case 0:
      FailsOrHasAtMost(name, 0);
      break;
    case 1:
      if (FailsOrHasAtMost(name, kResampledPixels)) shape::LoadTextureFile(name);
      break;
    case 2: {
      if (!FailsOrHasAtMost(name, kResampledPixels)) break;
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
  static const bool ready =
      (zephor_fuzz::CheckEveryExtensionListed("editor_picture_fuzzer"), shape::CreateTextureBitmaps(), true);
  (void)ready;
  const unsigned choice = zephor_fuzz::TakeChoice(data, size, 256);
  const std::string ext = zephor_fuzz::kExtensions[choice & 63];
  const zephor_fuzz::TempFile file("editor_picture", ext.empty() ? "" : "." + ext, data, size);
  if (file.Name().empty()) return 0;
  try {
    Road(choice >> 6, file.Name());
  } catch (const std::exception&) {
  }
  return 0;
}
