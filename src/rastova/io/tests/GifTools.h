#pragma once
// GIF files of many one-pixel frames, made by the GIF tests and benchmarks.
#include <cstdint>
#include <vector>

namespace rv {
namespace giftest {

// A GIF89a file of `frames` one-pixel frames on a screen of `w` x `h`: frame i at
// (i % w, i / w % h), of colour index i % 3 + 1 of a four-entry table (red, green, blue; 0 is
// black, the background), each kept under the next (disposal 1); the trailer after the last
// unless `trailer` is false.
inline std::vector<uint8_t> OnePixelFrames(int32_t w, int32_t h, int32_t frames, bool trailer = true) {
  std::vector<uint8_t> f = {'G',        'I',
                            'F',        '8',
                            '9',        'a',
                            uint8_t(w), uint8_t(w >> 8),
                            uint8_t(h), uint8_t(h >> 8),
                            0x81,       0,
                            0,          0,
                            0,          0,
                            255,        0,
                            0,          0,
                            255,        0,
                            0,          0,
                            255};
  for (int32_t i = 0; i < frames; ++i) {
    const int32_t x = i % w, y = i / w % h;
    const uint8_t index = uint8_t(i % 3 + 1);
    // Codes of 3 bits, first bit lowest: clear (4), the pixel, end (5).
    f.insert(f.end(), {0x21,
                       0xF9,
                       4,
                       1 << 2,
                       0,
                       0,
                       0,
                       0,
                       0x2C,
                       uint8_t(x),
                       uint8_t(x >> 8),
                       uint8_t(y),
                       uint8_t(y >> 8),
                       1,
                       0,
                       1,
                       0,
                       0,
                       2,
                       2,
                       uint8_t(4 | index << 3 | 0x40),
                       1,
                       0});
  }
  if (trailer) f.push_back(0x3B);
  return f;
}

}  // namespace giftest
}  // namespace rv
