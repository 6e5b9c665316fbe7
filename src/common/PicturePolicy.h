#pragma once
// The size policy for pictures, one for both of the program's picture libraries (the image
// library's readers and the 3D library's picture layer): a picture decoded from a file may have at
// most this many pixels unless its caller sets another limit, and a larger one is refused before
// anything of it is allocated, with a sentence naming its size and the limit.
#include <cstdint>
#include <string>

namespace common {

// What Pillow opens before it calls a file a decompression bomb.
inline constexpr int64_t kDefaultMaxPicturePixels = 178956970;
// What no caller's limit goes past: the pixels (and the side) a bitmap can hold at all.
inline constexpr int64_t kMostPicturePixels = int64_t(1) << 31;

// Whether a picture of width x height (each positive) has at most `limit` pixels (and at most
// kMostPicturePixels, each side within 32 bits).
bool PictureWithin(int64_t width, int64_t height, int64_t limit);
// "30000 x 30000 pixels, more than the 178,956,970 this program opens".
std::string PictureRefusal(int64_t width, int64_t height, int64_t limit);
// For a picture refused for the pictures its load holds beside it (`held` pixels): "16000 x 10000
// pixels beside the 160,000,000 read before them, 320,000,000 together, more than the 178,956,970
// this program opens".
std::string HeldPicturesRefusal(int64_t width, int64_t height, int64_t held, int64_t limit);

}  // namespace common
