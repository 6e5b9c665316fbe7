#pragma once
// Pictures for the shape file tests: written through the I/O component or by Pillow, and read
// back by Pillow.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/Bitmap.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"
#include "shape/PictureFiles.h"

namespace shape_test {

// A picture file read back as the program reads pictures (shape::LoadPictureFile, at its own
// size), widened to 24 bits and split as the texture's pair is: colour 32 bits per pixel, alpha 8
// bits (255 where the file has none). False when the load failed.
inline bool ReadBackPicture(const std::string& fileName, platform::TBitmap& color, platform::TBitmap& alpha) {
  rv::TRVBitmap picture;
  try {
    shape::LoadPictureFile(fileName, picture);
  } catch (const shape::EPictureLoadError&) {
    return false;
  }
  shape::LoadedPictureTo24Bit(picture);
  shape::CopyRVBitmapToColor(picture, color);
  if (picture.HasAlphaBitmap()) {
    shape::CopyRVAlphaToAlpha(*picture.AlphaBitmap(), alpha);
    return true;
  }
  alpha.SetPixelFormat(platform::pf8bit);
  alpha.SetSize(color.Width(), color.Height());
  for (int y = 0; y < alpha.Height(); ++y) std::memset(alpha.ScanLine(y), 255, size_t(alpha.Width()));
  return true;
}

// Writes a w x h picture whose pixel (x, y) is `rgb(x, y)` (colour word, red low), with an alpha
// channel from `alpha` when given, and the Targa author text. True when the save succeeded.
inline bool WritePicture(const std::string& fileName, int w, int h,
                         const std::function<uint32_t(int, int)>& rgb, const std::string& author = "",
                         const std::function<uint8_t(int, int)>& alpha = nullptr) {
  rv::TRVBitmap b(w, h, rv::rv24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = rgb(x, y);
      b.SetPixels(x, y, ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
    }
  if (alpha) {
    rv::TRVBitmap* a = b.AlphaBitmap();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) a->SetPixels_rv8(x, y, alpha(x, y));
  }
  rv::TRastovaIO io(&b);
  io.Params.TGA_Author = author;
  io.SaveToFile(fileName);
  return !io.Aborting;
}

inline bool RunPython(const std::string& script, std::string* output = nullptr) {
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/zephor_shape_py_" + std::to_string(::getpid()) + ".py";
  std::ofstream(path) << script;
  FILE* pipe = ::popen(("/usr/bin/python3 " + path + " 2>&1").c_str(), "r");
  if (!pipe) return false;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int rc = ::pclose(pipe);
  std::remove(path.c_str());
  if (output) *output = out;
  return rc == 0;
}

inline bool HavePillow() { return RunPython("import PIL.Image\n"); }

// A PNG's bytes with its header chunk damaged: its check sum broken, or (`depth7`) a bit depth of
// 7 under a right check sum.
inline std::string DamagedPngHeader(std::string png, bool depth7) {
  if (!depth7) {
    png[30] = static_cast<char>(png[30] ^ 0x55);
    return png;
  }
  png[24] = 7;
  const uint32_t sum = ::crc32(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<char>(sum >> (24 - 8 * k));
  return png;
}

// Little-endian and big-endian numbers of a file's bytes.
inline std::string LE(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}
inline std::string BE(uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
  return out;
}

// A small file whose header claims a picture of width x height pixels, with a little data that
// ends long before the picture does.
struct HugeClaim {
  std::string name;
  std::string bytes;
  int64_t width, height;
};

// A GIF of the library's own writer (noise of 60 x 20 pixels, some 1.5 KB of codes) whose screen
// and image claim width x height pixels, cut before its end.
inline std::string GifClaiming(const std::string& scratchFile, int width, int height) {
  if (!WritePicture(scratchFile, 60, 20, [](int x, int y) { return uint32_t(x * 2654435761u ^ y * 40503u); }))
    return {};
  std::ifstream in(scratchFile, std::ios::binary);
  std::string gif((std::istreambuf_iterator<char>(in)), {});
  if (gif.size() < 13) return {};
  const std::string size = LE(uint64_t(width), 2) + LE(uint64_t(height), 2);
  gif.replace(6, 4, size);
  size_t at = 13 + ((gif[10] & 0x80) ? 3u << ((gif[10] & 7) + 1) : 0u);
  while (at < gif.size() && gif[at] == 0x21) {  // extensions: label, then sub-blocks up to an empty one
    at += 2;
    while (at < gif.size() && gif[at] != 0) at += 1 + static_cast<uint8_t>(gif[at]);
    ++at;
  }
  if (at + 9 >= gif.size() || gif[at] != 0x2C) return {};
  gif.replace(at + 5, 4, size);
  return gif.substr(0, gif.size() - 8);
}

// An uncompressed 8-bit grey TIFF of one strip whose directory claims the whole picture, with 2 KB
// of its bytes.
inline std::string TiffClaiming(int64_t width, int64_t height) {
  const int entries = 9, data = 8 + 2 + 12 * entries + 4;
  std::string t = std::string("II*\0", 4) + LE(8, 4) + LE(entries, 2);
  auto entry = [&](int tag, int type, uint64_t value) {
    t += LE(uint64_t(tag), 2) + LE(uint64_t(type), 2) + LE(1, 4) + LE(value, 4);
  };
  entry(256, 4, uint64_t(width));
  entry(257, 4, uint64_t(height));
  entry(258, 3, 8);
  entry(259, 3, 1);
  entry(262, 3, 1);
  entry(273, 4, uint64_t(data));
  entry(277, 3, 1);
  entry(278, 4, uint64_t(height));
  entry(279, 4, uint64_t(width * height));
  t += LE(0, 4);
  for (int i = 0; i < 2048; ++i) t += static_cast<char>(i * 131);
  return t;
}

// A raw 8-bit RGB Photoshop file of width x height pixels with a few hundred bytes of its pixels.
inline std::string PsdClaiming(int64_t width, int64_t height) {
  std::string p = "8BPS" + BE(1, 2) + std::string(6, '\0') + BE(3, 2) + BE(uint64_t(height), 4) +
                  BE(uint64_t(width), 4) + BE(8, 2) + BE(3, 2) + BE(0, 4) + BE(0, 4) + BE(0, 4) + BE(0, 2);
  while (p.size() < 456) p += static_cast<char>(p.size() * 77);
  return p;
}

// A DICOM file (explicit little-endian) of one grey frame of `columns` x `rows` pixels of `bits`
// (8 or 16) with the pixel bytes given (little-endian samples), however many they are.
inline std::string DicomPicture(int64_t columns, int64_t rows, int bits, const std::string& pixels) {
  auto element = [](int group, int number, const char* vr, const std::string& value) {
    return LE(uint64_t(group), 2) + LE(uint64_t(number), 2) + vr + LE(value.size(), 2) + value;
  };
  const std::string syntax("1.2.840.10008.1.2.1\0", 20);
  const std::string meta = element(2, 0x10, "UI", syntax);
  std::string d = std::string(128, '\0') + "DICM" + element(2, 0, "UL", LE(meta.size(), 4)) + meta;
  d += element(0x28, 2, "US", LE(1, 2)) + element(0x28, 4, "CS", "MONOCHROME2 ") +
       element(0x28, 0x10, "US", LE(uint64_t(rows), 2)) +
       element(0x28, 0x11, "US", LE(uint64_t(columns), 2)) +
       element(0x28, 0x100, "US", LE(uint64_t(bits), 2)) + element(0x28, 0x101, "US", LE(uint64_t(bits), 2)) +
       element(0x28, 0x102, "US", LE(uint64_t(bits - 1), 2)) + element(0x28, 0x103, "US", LE(0, 2));
  return d + LE(0x7FE0, 2) + LE(0x10, 2) + (bits > 8 ? "OW" : "OB") + std::string(2, '\0') +
         LE(pixels.size(), 4) + pixels;
}

// The same of 8 bits that claims `columns` x `rows` pixels, with 2 KB of them.
inline std::string DicomClaiming(int64_t columns, int64_t rows) {
  std::string pixels;
  for (int i = 0; i < 2048; ++i) pixels += static_cast<char>(i * 13);
  return DicomPicture(columns, rows, 8, pixels);
}

// The files of a few hundred bytes to a few kilobytes that claim pictures of hundreds of millions
// to billions of pixels, in the forms a second decode of the claim once cost minutes or gigabytes
// on the editor's picture roads (GIF, PSD, DICOM, uncompressed TIFF), and in the plain forms of
// Targa, BMP and PPM. `scratchFile` is a file the GIF is made through.
inline std::vector<HugeClaim> HugeClaims(const std::string& scratchFile) {
  const std::string tga = std::string("\0\0\2", 3) + std::string(9, '\0') + LE(40000, 2) + LE(40000, 2) +
                          "\x18" + std::string(1, '\0') + std::string(64, 'x');
  const std::string bmp = "BM" + LE(54 + 16, 4) + LE(0, 4) + LE(54, 4) + LE(40, 4) + LE(40000, 4) +
                          LE(40000, 4) + LE(1, 2) + LE(24, 2) + LE(0, 4) + LE(0, 4) + LE(2835, 4) +
                          LE(2835, 4) + LE(0, 4) + LE(0, 4) + std::string(16, 'x');
  return {{"claim.gif", GifClaiming(scratchFile, 30000, 30000), 30000, 30000},
          {"claim.psd", PsdClaiming(30000, 10000), 30000, 10000},
          {"claim.dcm", DicomClaiming(65535, 30000), 65535, 30000},
          {"claim.tif", TiffClaiming(30000, 30000), 30000, 30000},
          {"claim.tga", tga, 40000, 40000},
          {"claim.bmp", bmp, 40000, 40000},
          {"claim.ppm", "P6\n40000 40000\n255\n" + std::string(20, 'x'), 40000, 40000}};
}

}  // namespace shape_test
