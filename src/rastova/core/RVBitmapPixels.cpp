// Pixel access, fills and conversion between the pixel formats of TRVBitmap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "common/Round.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVBitmapInternal.h"
#include "rastova/core/RVDibBitmap.h"
#include "rastova/core/RVMask.h"
#include "rastova/core/RVUtils.h"

namespace rv {

namespace {

// Ordered-dithering matrix, indexed [x mod 8][y mod 8].
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// Float samples saturate into the integer range; NaN becomes 0.
inline uint8_t SatByte(double v) {
  // The test is written as !(v > 0) so that negative values and NaN both take this branch. Values
  // inside the range truncate: 12.9 gives 12 and -3.2 gives 0.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}
// Same saturation for 16-bit samples: 70000 gives 65535, and 0.99 truncates to 0.
inline uint16_t SatWord(double v) {
  if (!(v > 0)) return 0;
  if (v >= 65535) return 65535;
  return static_cast<uint16_t>(v);
}

// memcpy reads samples at any byte offset without alignment or aliasing trouble. Rows place 16-bit
// samples at offsets like 6*x, and the value keeps the machine's native byte order.
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline float LoadF(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StoreF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// The weights sum to 1000, so equal channels keep their value. 65535 on all three gives
// 65535*1000/1000 = 65535.
inline int32_t Gray16(int64_t r, int64_t g, int64_t b) { return static_cast<int32_t>((r * 212 + g * 713 + b * 75) / 1000); }
// The weights sum to 1, so 8-bit grey maps onto 0..1. White (255,255,255) gives 1.0 and black
// gives 0.
inline float GrayF8(int r, int g, int b) {
  return static_cast<float>((r * 0.2126L + g * 0.7152L + b * 0.0722L) / 255);
}
// Each 16-bit sample is divided by 256 to bring it into the 8-bit scale before the same weighting
// and division by 255 used in GrayF8.
inline float GrayF16(int r, int g, int b) {
  return static_cast<float>((r / 256.0L * 0.2126L + g / 256.0L * 0.7152L + b / 256.0L * 0.0722L) / 255);
}

// Bits run most-significant first, and a set bit means white. For x = 10, the byte is row[1] and
// the mask is 0x80 >> 2 = 0x20.
inline void PutBit(uint8_t* row, int32_t x, bool white) {
  if (white) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  else row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
}
inline bool GetBit(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
// A pixel becomes white when its cell in the matrix is below level. Level 0 leaves every pixel
// black, and level 32 whitens the 32 cells holding 0..31, half of each 8x8 tile. The callers pass
// grey/4 for 8-bit grey, or v/1024 for 16-bit grey.
inline void Dither(uint8_t* row, int32_t x, int32_t y, int32_t level) { PutBit(row, x, kBayer[x & 7][y & 7] < level); }

// Reports whether ConvertRow converts from s to d in one pass. ConvertRows sends every other pair
// through a 24-bit copy. CMYK and CIELab only reach 24- or 32-bit RGB directly. rv32RGB only
// reaches 24-bit RGB.
bool HasDirect(TRVPixelFormat s, TRVPixelFormat d) {
  switch (s) {
    case rv1g:
    case rv8p:
    case rv8g:
    case rv16g:
    case rv32f: return d != rvCMYK && d != rvCIELab;
    case rv24RGB: return true;
    case rvCMYK:
    case rvCIELab: return d == rv24RGB || d == rv32RGB;
    case rv48RGB: return d != rv8p && d != rvCMYK && d != rvCIELab;
    case rv32RGB: return d == rv24RGB;
    default: return false;
  }
}

// Per-row inputs to ConvertRow. The display window is read only for 16-bit grey to 24-bit RGB. y
// selects the dither row for 1-bit output.
struct RowContext {
  const TRGB* palette;  // the source palette (256 entries) or nullptr
  double displayMin, displayMax;
  int32_t width, y;
};

// Converts one row of c.width pixels from s in format sf into d in format df. A pair with no case
// here hits a default branch and leaves d unwritten. RGB bytes are laid out B, G, R, with a fourth
// byte for rv32RGB.
void ConvertRow(TRVPixelFormat sf, TRVPixelFormat df, const uint8_t* s, uint8_t* d, const RowContext& c) {
  const int32_t w = c.width;
  static const TRGB kBlack{};
  // Without a 256-entry palette, every index reads as black.
  auto pal = [&](uint8_t i) -> const TRGB& { return c.palette ? c.palette[i] : kBlack; };
  switch (sf) {
    case rv1g:
      for (int32_t x = 0; x < w; ++x) {
        bool on = GetBit(s, x);
        uint8_t b = on ? 255 : 0;
        uint16_t ww = on ? 65535 : 0;
        switch (df) {
          // Writes indices 0 and 1. ConvertRows gives palette entry 0 black and entry 1 white for
          // this pair.
          case rv8p: d[x] = on ? 1 : 0; break;
          case rv8g: d[x] = b; break;
          case rv16g: Store16(d + 2 * x, ww); break;
          case rv24RGB: d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = b; break;
          case rv32f: StoreF(d + 4 * x, on ? 1.0f : 0.0f); break;
          case rv48RGB: Store16(d + 6 * x, ww); Store16(d + 6 * x + 2, ww); Store16(d + 6 * x + 4, ww); break;
          case rv32RGB: d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = b; d[4 * x + 3] = 255; break;
          default: break;
        }
      }
      break;
    case rv8p:
      for (int32_t x = 0; x < w; ++x) {
        const TRGB& p = pal(s[x]);
        switch (df) {
          // Dividing an 8-bit grey value by 4 gives a dither level of 0..63.
          case rv1g: Dither(d, x, c.y, Gray8(p.r, p.g, p.b) / 4); break;
          case rv8g: d[x] = static_cast<uint8_t>(Gray8(p.r, p.g, p.b)); break;
          // Multiplying by 257 widens 8 bits to 16 exactly: 255 gives 65535 and 128 gives 32896.
          case rv16g: Store16(d + 2 * x, static_cast<uint16_t>(Gray16(p.r * 257, p.g * 257, p.b * 257))); break;
          // rv24RGB stores blue first, so the palette colour is written as B, G, R.
          case rv24RGB: d[3 * x] = p.b; d[3 * x + 1] = p.g; d[3 * x + 2] = p.r; break;
          case rv32f: StoreF(d + 4 * x, GrayF8(p.r, p.g, p.b)); break;
          case rv48RGB:
            Store16(d + 6 * x, static_cast<uint16_t>(p.r * 257));
            Store16(d + 6 * x + 2, static_cast<uint16_t>(p.g * 257));
            Store16(d + 6 * x + 4, static_cast<uint16_t>(p.b * 257));
            break;
          case rv32RGB: d[4 * x] = p.b; d[4 * x + 1] = p.g; d[4 * x + 2] = p.r; d[4 * x + 3] = 255; break;
          default: break;
        }
      }
      break;
    case rv8g:
      if (df == rv8p) {
        // Grey values are copied as indices. ConvertRows fills a grey ramp palette, so index i
        // shows grey i.
        std::memcpy(d, s, static_cast<size_t>(w));
        break;
      }
      for (int32_t x = 0; x < w; ++x) {
        uint8_t v = s[x];
        switch (df) {
          case rv1g: Dither(d, x, c.y, v / 4); break;
          case rv16g: Store16(d + 2 * x, static_cast<uint16_t>(v * 257)); break;
          case rv24RGB: d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v; break;
          case rv32f: StoreF(d + 4 * x, static_cast<float>(v / 255.0L)); break;
          case rv48RGB:
            Store16(d + 6 * x, static_cast<uint16_t>(v * 257));
            Store16(d + 6 * x + 2, static_cast<uint16_t>(v * 257));
            Store16(d + 6 * x + 4, static_cast<uint16_t>(v * 257));
            break;
          case rv32RGB: d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = v; d[4 * x + 3] = 255; break;
          default: break;
        }
      }
      break;
    case rv16g: {
      // The display window maps displayMin..displayMax onto 0..255 for 24-bit output only. With
      // min 1000, max 2000 and v = 1500: (1500-1000)/1000*255 = 127.5, which truncates to 127.
      const double range = c.displayMax - c.displayMin;
      const int64_t lo = common::Trunc(c.displayMin), hi = common::Trunc(c.displayMax);
      for (int32_t x = 0; x < w; ++x) {
        uint16_t v = Load16(s + 2 * x);
        switch (df) {
          // 65535/1024 = 63, so a 16-bit sample gives the same 0..63 dither levels as 8-bit
          // grey/4.
          case rv1g: Dither(d, x, c.y, v / 1024); break;
          case rv8p:
          case rv8g: d[x] = static_cast<uint8_t>(v >> 8); break;
          case rv24RGB: {
            uint8_t b;
            if (range != 0) {
              // Clamping between the smaller and larger bound also covers a reversed window, which
              // inverts the ramp. With lo = 2000, hi = 1000 and v = 1500: (1500-2000)/(-1000) =
              // 0.5, giving 127.
              int64_t vv = std::clamp<int64_t>(v, std::min(lo, hi), std::max(lo, hi));
              b = SatByte(static_cast<double>(common::Trunc((vv - lo) / range * 255)));
            } else {
              // A zero-width window, such as the 0,0 that ConvertRowTo passes, falls back to the
              // high byte of the sample.
              b = static_cast<uint8_t>(v >> 8);
            }
            d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = b;
            break;
          }
          case rv32f: StoreF(d + 4 * x, static_cast<float>(v / 65535.0L)); break;
          case rv48RGB: Store16(d + 6 * x, v); Store16(d + 6 * x + 2, v); Store16(d + 6 * x + 4, v); break;
          case rv32RGB: d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = static_cast<uint8_t>(v >> 8); d[4 * x + 3] = 255; break;
          default: break;
        }
      }
      break;
    }
    case rv24RGB:
      // The common conversions get loops of their own (the weights in locals: stores through
      // byte pointers would otherwise reload them for every pixel).
      if (df == rv32RGB) {
        const uint8_t* __restrict src = s;
        uint8_t* __restrict dst = d;
        for (int32_t x = 0; x < w; ++x) {
          // Builds B | G<<8 | R<<16 with 0xFF on top. On a little-endian machine, the memcpy lays
          // the bytes down as B, G, R, 255, matching the general rv32RGB case below.
          uint32_t v = uint32_t(src[3 * x]) | (uint32_t(src[3 * x + 1]) << 8) | (uint32_t(src[3 * x + 2]) << 16) |
                       0xFF000000u;
          std::memcpy(dst + 4 * x, &v, 4);
        }
        break;
      }
      if (df == rv8g) {
        const uint8_t* __restrict src = s;
        uint8_t* __restrict dst = d;
        const uint32_t wr = static_cast<uint32_t>(RedToGrayCoef), wg = static_cast<uint32_t>(GreenToGrayCoef),
                       wb = static_cast<uint32_t>(BlueToGrayCoef);
        for (int32_t x = 0; x < w; ++x)
          dst[x] = static_cast<uint8_t>((src[3 * x + 2] * wr + src[3 * x + 1] * wg + src[3 * x] * wb) / 100u);
        break;
      }
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* p = s + 3 * x;
        const uint8_t b = p[0], g = p[1], r = p[2];
        switch (df) {
          case rv1g: Dither(d, x, c.y, Gray8(r, g, b) / 4); break;
          case rv8g: d[x] = static_cast<uint8_t>(Gray8(r, g, b)); break;
          case rv16g: Store16(d + 2 * x, static_cast<uint16_t>(Gray16(r * 257, g * 257, b * 257))); break;
          case rv32f: StoreF(d + 4 * x, GrayF8(r, g, b)); break;
          case rvCMYK: {
            // RGBToCMYK takes the colour packed as 0xRRGGBB.
            TCMYK k = RGBToCMYK((uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
            std::memcpy(d + 4 * x, &k, 4);
            break;
          }
          case rv48RGB:
            Store16(d + 6 * x, static_cast<uint16_t>(r * 257));
            Store16(d + 6 * x + 2, static_cast<uint16_t>(g * 257));
            Store16(d + 6 * x + 4, static_cast<uint16_t>(b * 257));
            break;
          case rvCIELab: {
            TCIELab l;
            RGBToCIELab((uint32_t(r) << 16) | (uint32_t(g) << 8) | b, l);
            // Only the 3 bytes of the Lab triple are copied per pixel.
            std::memcpy(d + 3 * x, &l, 3);
            break;
          }
          case rv32RGB: d[4 * x] = b; d[4 * x + 1] = g; d[4 * x + 2] = r; d[4 * x + 3] = 255; break;
          default: break;
        }
      }
      break;
    case rv32f:
      for (int32_t x = 0; x < w; ++x) {
        // Float samples are read as 0..1 and saturate outside that range: 1.5 gives 255 and 65535,
        // -0.2 gives 0.
        double v = LoadF(s + 4 * x);
        uint8_t b = SatByte(v * 255);
        uint16_t ww = SatWord(v * 65535);
        switch (df) {
          case rv1g: Dither(d, x, c.y, b / 4); break;
          case rv8p:
          case rv8g: d[x] = b; break;
          case rv16g: Store16(d + 2 * x, ww); break;
          case rv24RGB: d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = b; break;
          case rv48RGB: Store16(d + 6 * x, ww); Store16(d + 6 * x + 2, ww); Store16(d + 6 * x + 4, ww); break;
          case rv32RGB: d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = b; d[4 * x + 3] = 255; break;
          default: break;
        }
      }
      break;
    case rvCMYK:
      for (int32_t x = 0; x < w; ++x) {
        TCMYK k;
        std::memcpy(&k, s + 4 * x, 4);
        // HasDirect only lets CMYK reach rv24RGB or rv32RGB, so the else branch writes the 32-bit
        // layout.
        TRGB p = CMYKToRGB(k);
        if (df == rv24RGB) {
          d[3 * x] = p.b; d[3 * x + 1] = p.g; d[3 * x + 2] = p.r;
        } else {
          d[4 * x] = p.b; d[4 * x + 1] = p.g; d[4 * x + 2] = p.r; d[4 * x + 3] = 255;
        }
      }
      break;
    case rv48RGB:
      for (int32_t x = 0; x < w; ++x) {
        uint16_t R = Load16(s + 6 * x), G = Load16(s + 6 * x + 2), B = Load16(s + 6 * x + 4);
        // The 8-bit values are the high bytes of the 16-bit samples: 0x80FF gives 0x80.
        uint8_t r = static_cast<uint8_t>(R >> 8), g = static_cast<uint8_t>(G >> 8), b = static_cast<uint8_t>(B >> 8);
        switch (df) {
          case rv1g: Dither(d, x, c.y, Gray8(r, g, b) / 4); break;
          case rv8g: d[x] = static_cast<uint8_t>(Gray8(r, g, b)); break;
          // The 16-bit grey output uses the full-precision samples, not the 8-bit reductions.
          case rv16g: Store16(d + 2 * x, static_cast<uint16_t>(Gray16(R, G, B))); break;
          case rv24RGB: d[3 * x] = b; d[3 * x + 1] = g; d[3 * x + 2] = r; break;
          case rv32f: StoreF(d + 4 * x, GrayF16(R, G, B)); break;
          case rv32RGB: d[4 * x] = b; d[4 * x + 1] = g; d[4 * x + 2] = r; d[4 * x + 3] = 255; break;
          default: break;
        }
      }
      break;
    case rvCIELab:
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* p = s + 3 * x;
        TRGB q;
        // The three stored Lab bytes are packed low byte first, matching the byte order of the
        // stored TCIELab.
        CIELabToRGB(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16), q);
        if (df == rv24RGB) {
          d[3 * x] = q.b; d[3 * x + 1] = q.g; d[3 * x + 2] = q.r;
        } else {
          d[4 * x] = q.b; d[4 * x + 1] = q.g; d[4 * x + 2] = q.r; d[4 * x + 3] = 255;
        }
      }
      break;
    case rv32RGB:
      for (int32_t x = 0; x < w; ++x) {
        // The fourth byte of each 32-bit pixel is dropped.
        d[3 * x] = s[4 * x];
        d[3 * x + 1] = s[4 * x + 1];
        d[3 * x + 2] = s[4 * x + 2];
      }
      break;
    default: break;
  }
}

// ---- built-in stand-ins for the processing code

void DefaultQuantize(TRVBitmap& source, TRVBitmap& dest, int32_t colorCount) {
  // Maps a 24-bit source to palette indices in two passes. The first pass collects distinct
  // colours while there are at most colorCount of them, which gives an exact palette. Otherwise a
  // fixed palette is built. The second pass writes each pixel's index, caching nearest-colour
  // lookups in the same map.
  const int32_t w = source.GetWidth(), h = source.GetHeight();
  // The count is forced into 1..256 so that every index fits in one byte.
  colorCount = std::clamp(colorCount, 1, 256);
  std::vector<TRGB> palette;
  std::unordered_map<uint32_t, int32_t> index;
  bool exact = true;
  {
    // This scope only covers the counting pass. It closes at the brace below, before the mapping
    // pass opens its own scopes.
    RowAccessScope ro(source, 1);
    for (int32_t y = 0; y < h && exact; ++y) {
      const uint8_t* s = source.GetScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        // The key is 0xRRGGBB, built from the B, G, R bytes.
        uint32_t key = (uint32_t(s[3 * x + 2]) << 16) | (uint32_t(s[3 * x + 1]) << 8) | s[3 * x];
        if (index.count(key)) continue;
        // The first new colour beyond colorCount clears exact. That ends this row, and the outer
        // loop condition ends the scan.
        if (static_cast<int32_t>(palette.size()) == colorCount) {
          exact = false;
          break;
        }
        index.emplace(key, static_cast<int32_t>(palette.size()));
        palette.push_back(UnpackRGB(key));
      }
    }
  }
  if (!exact) {
    palette.clear();
    index.clear();
    if (colorCount < 8) {
      for (int32_t i = 0; i < colorCount; ++i) {
        // A grey ramp for fewer than 8 colours: colorCount 4 gives 0, 85, 170, 255. colorCount 1
        // gives just black.
        uint8_t v = static_cast<uint8_t>(colorCount == 1 ? 0 : i * 255 / (colorCount - 1));
        palette.push_back(TRGB{v, v, v});
      }
    } else {
      // Picks the largest n (at least 2) with n*n*n <= colorCount. For 256, n = 6, giving 216
      // entries with levels 0, 51, 102, 153, 204, 255. For 26, n stays 2, giving 8 entries.
      int32_t n = 2;
      while ((n + 1) * (n + 1) * (n + 1) <= colorCount) ++n;
      for (int32_t r = 0; r < n; ++r)
        for (int32_t g = 0; g < n; ++g)
          for (int32_t b = 0; b < n; ++b)
            palette.push_back(MakeRGB(static_cast<uint8_t>(r * 255 / (n - 1)), static_cast<uint8_t>(g * 255 / (n - 1)),
                                      static_cast<uint8_t>(b * 255 / (n - 1))));
    }
  }
  // All 256 entries are written, and those past the palette are black.
  for (int32_t i = 0; i < 256; ++i) dest.SetPalette(i, i < static_cast<int32_t>(palette.size()) ? palette[i] : TRGB{});
  RowAccessScope ro(source, 1), wo(dest, 2);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = source.GetLockedRow(y);
    uint8_t* d = dest.GetScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      uint32_t key = (uint32_t(s[3 * x + 2]) << 16) | (uint32_t(s[3 * x + 1]) << 8) | s[3 * x];
      // In the exact case every key is already present. After a fallback the map was cleared, so
      // each distinct colour pays for NearestPaletteIndex once.
      auto it = index.find(key);
      if (it == index.end())
        it = index.emplace(key, NearestPaletteIndex(palette.data(), static_cast<int32_t>(palette.size()), UnpackRGB(key)))
                 .first;
      d[x] = static_cast<uint8_t>(it->second);
    }
    // Each locked source row is released once its pixels are mapped.
    source.ReleaseLockedRow(y);
  }
  dest.ReleaseFileRows();
}

void DefaultThreshold(TRVBitmap& source, TRVBitmap& dest, int32_t threshold) {
  // Only the area the two bitmaps share is thresholded.
  const int32_t w = std::min(source.GetWidth(), dest.GetWidth()), h = std::min(source.GetHeight(), dest.GetHeight());
  // A 1-bit source is already thresholded and is copied whole.
  if (source.GetPixelFormat() == rv1g) {
    dest.AssignImage(source);
    return;
  }
  // Grey levels are taken from 24-bit rows (a converted copy for the other formats).
  TRVBitmap copy;
  TRVBitmap* rgb = &source;
  if (source.GetPixelFormat() != rv24RGB) {
    // The temporary 24-bit copy gets the source's MemoryThreshold. If it cannot be allocated, dest
    // is left untouched.
    copy.MemoryThreshold = source.MemoryThreshold;
    if (!copy.Allocate(source.GetWidth(), source.GetHeight(), rv24RGB)) return;
    copy.CopyAndConvertFormat(source);
    rgb = &copy;
  }
  RowAccessScope ro(*rgb, 1);
  // A negative threshold asks for the automatic level.
  if (threshold < 0) {
    // The grey level of the average colour.
    int64_t sr = 0, sg = 0, sb = 0;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* s = rgb->GetScanLine(y);
      int64_t rr = 0, rg = 0, rb = 0;
      for (int32_t x = 0; x < w; ++x) {
        rb += s[3 * x];
        rg += s[3 * x + 1];
        rr += s[3 * x + 2];
      }
      // Each row's channel mean is truncated before it is summed: a row of two reds, 10 and 11,
      // adds 21/2 = 10. Using max(.., 1) avoids division by zero when the width is 0.
      sr += rr / std::max(w, 1);
      sg += rg / std::max(w, 1);
      sb += rb / std::max(w, 1);
    }
    int32_t n = std::max(h, 1);
    threshold = Gray8(static_cast<int>(sr / n), static_cast<int>(sg / n), static_cast<int>(sb / n));
  }
  RowAccessScope wo(dest, 3);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = rgb->GetLockedRow(y);
    uint8_t* d = dest.GetScanLine(y);
    // A pixel is white when its grey is at or above the threshold. With threshold 128, grey 127 is
    // black and grey 128 is white.
    for (int32_t x = 0; x < w; ++x) PutBit(d, x, Gray8(s[3 * x + 2], s[3 * x + 1], s[3 * x]) >= threshold);
    rgb->ReleaseLockedRow(y);
  }
  dest.ReleaseFileRows();
  rgb->ReleaseFileRows();
}

// While a hook is null, the default routine above is used.
TRVQuantizeHook quantizeHook = nullptr;
TRVThresholdHook thresholdHook = nullptr;

}  // namespace

void SetQuantizeHook(TRVQuantizeHook hook) { quantizeHook = hook; }
void SetThresholdTo1BitHook(TRVThresholdHook hook) { thresholdHook = hook; }

// The hook, once set, replaces DefaultThreshold for every caller, including ConvertRows.
void ThresholdTo1Bit(TRVBitmap& source, TRVBitmap& dest, int32_t threshold) {
  (thresholdHook ? thresholdHook : DefaultThreshold)(source, dest, threshold);
}

// ---------------------------------------------------------------- typed accessors

bool TRVBitmap::GetPixels_rv1g(int32_t x, int32_t y) { return GetBit(GetScanLine(y), x); }
// Full means every pixel is at its maximum. Setters only clear it and never set it again;
// UpdateOpaqueFlag or Fill recompute it.
void TRVBitmap::SetPixels_rv1g(int32_t x, int32_t y, bool value) {
  PutBit(GetScanLine(y), x, value);
  if (!value) Full = false;
}
uint8_t TRVBitmap::GetPixels_rv8(int32_t x, int32_t y) { return GetScanLine(y)[x]; }
void TRVBitmap::SetPixels_rv8(int32_t x, int32_t y, uint8_t value) {
  GetScanLine(y)[x] = value;
  if (value != 255) Full = false;
}
// The offset is computed in 64 bits, so 2*x cannot overflow int32 for wide rows.
uint16_t TRVBitmap::GetPixels_rv16g(int32_t x, int32_t y) { return Load16(GetScanLine(y) + 2 * int64_t(x)); }
void TRVBitmap::SetPixels_rv16g(int32_t x, int32_t y, uint16_t value) {
  Store16(GetScanLine(y) + 2 * int64_t(x), value);
  if (value != 65535) Full = false;
}
TRGB TRVBitmap::GetPixels_rv24RGB(int32_t x, int32_t y) { return *GetPPixels_rv24RGB(x, y); }
// Returns a pointer into the row. Writes made through it bypass the Full bookkeeping.
TRGB* TRVBitmap::GetPPixels_rv24RGB(int32_t x, int32_t y) {
  return reinterpret_cast<TRGB*>(GetScanLine(y) + 3 * int64_t(x));
}
void TRVBitmap::SetPixels_rv24RGB(int32_t x, int32_t y, uint32_t packedRGB) {
  TRGB v = UnpackRGB(packedRGB);
  *GetPPixels_rv24RGB(x, y) = v;
  if (v.r != 255 || v.g != 255 || v.b != 255) Full = false;
}
uint32_t TRVBitmap::GetPixels_rv32RGB(int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, GetScanLine(y) + 4 * int64_t(x), 4);
  return v;
}
uint32_t* TRVBitmap::GetPPixels_rv32RGB(int32_t x, int32_t y) {
  return reinterpret_cast<uint32_t*>(GetScanLine(y) + 4 * int64_t(x));
}
void TRVBitmap::SetPixels_rv32RGB(int32_t x, int32_t y, uint32_t value) {
  std::memcpy(GetScanLine(y) + 4 * int64_t(x), &value, 4);
  // Only the low three bytes count toward Full; the fourth byte is ignored.
  if ((value & 0xFFFFFF) != 0xFFFFFF) Full = false;
}
float TRVBitmap::GetPixels_rv32f(int32_t x, int32_t y) { return LoadF(GetScanLine(y) + 4 * int64_t(x)); }
void TRVBitmap::SetPixels_rv32f(int32_t x, int32_t y, float value) {
  StoreF(GetScanLine(y) + 4 * int64_t(x), value);
  // Written as !(value >= 1) so that NaN also clears Full.
  if (!(value >= 1.0f)) Full = false;
}
TCMYK TRVBitmap::GetPixels_rvCMYK(int32_t x, int32_t y) {
  TCMYK v;
  std::memcpy(&v, GetScanLine(y) + 4 * int64_t(x), 4);
  return v;
}
void TRVBitmap::SetPixels_rvCMYK(int32_t x, int32_t y, const TCMYK& value) {
  std::memcpy(GetScanLine(y) + 4 * int64_t(x), &value, 4);
}
TCIELab TRVBitmap::GetPixels_rvCIELab(int32_t x, int32_t y) {
  TCIELab v;
  std::memcpy(&v, GetScanLine(y) + 3 * int64_t(x), 3);
  return v;
}
void TRVBitmap::SetPixels_rvCIELab(int32_t x, int32_t y, const TCIELab& value) {
  std::memcpy(GetScanLine(y) + 3 * int64_t(x), &value, 3);
}
TRGB48 TRVBitmap::GetPixels_rv48RGB(int32_t x, int32_t y) {
  TRGB48 v;
  std::memcpy(&v, GetScanLine(y) + 6 * int64_t(x), 6);
  return v;
}
TRGB48* TRVBitmap::GetPPixels_rv48RGB(int32_t x, int32_t y) {
  return reinterpret_cast<TRGB48*>(GetScanLine(y) + 6 * int64_t(x));
}
void TRVBitmap::SetPixels_rv48RGB(int32_t x, int32_t y, const TRGB48& value) {
  std::memcpy(GetScanLine(y) + 6 * int64_t(x), &value, 6);
  if (value.r != 65535 || value.g != 65535 || value.b != 65535) Full = false;
}

// Reduces one pixel of any format to 8-bit RGB. 16-bit samples keep their high byte, floats
// saturate at 0..1, and any format without a case returns the default TRGB.
TRGB TRVBitmap::GetPixels(int32_t x, int32_t y) {
  switch (GetPixelFormat()) {
    case rv1g: {
      uint8_t v = GetPixels_rv1g(x, y) ? 255 : 0;
      return TRGB{v, v, v};
    }
    case rv8p: return GetPalette(GetPixels_rv8(x, y));
    case rv8g: {
      uint8_t v = GetPixels_rv8(x, y);
      return TRGB{v, v, v};
    }
    case rv16g: {
      uint8_t v = static_cast<uint8_t>(GetPixels_rv16g(x, y) >> 8);
      return TRGB{v, v, v};
    }
    case rv24RGB: return GetPixels_rv24RGB(x, y);
    case rv32f: {
      uint8_t v = SatByte(static_cast<double>(GetPixels_rv32f(x, y)) * 255);
      return TRGB{v, v, v};
    }
    case rvCMYK: return CMYKToRGB(GetPixels_rvCMYK(x, y));
    case rv48RGB: {
      TRGB48 v = GetPixels_rv48RGB(x, y);
      return MakeRGB(static_cast<uint8_t>(v.r >> 8), static_cast<uint8_t>(v.g >> 8), static_cast<uint8_t>(v.b >> 8));
    }
    case rvCIELab: {
      TRGB v;
      CIELabToRGB(PackLab(GetPixels_rvCIELab(x, y)), v);
      return v;
    }
    case rv32RGB: {
      const uint8_t* p = GetScanLine(y) + 4 * int64_t(x);
      return TRGB{p[0], p[1], p[2]};
    }
    default: return TRGB{};
  }
}

// Stores a packed RGB colour in whatever the pixel format is. The grey is computed once for the
// grey formats. For rv1g, any non-black colour is white, so 0x000001 sets the bit.
void TRVBitmap::SetPixels(int32_t x, int32_t y, uint32_t packedRGB) {
  TRGB c = UnpackRGB(packedRGB);
  int32_t grey = Gray8(c.r, c.g, c.b);
  switch (GetPixelFormat()) {
    case rv1g: SetPixels_rv1g(x, y, (packedRGB & 0xFFFFFF) != 0); break;
    case rv8g: SetPixels_rv8(x, y, static_cast<uint8_t>(grey)); break;
    // grey*257 spreads 0..255 onto 0..65535: grey 255 gives 65535.
    case rv16g: SetPixels_rv16g(x, y, static_cast<uint16_t>(grey * 257)); break;
    case rv24RGB: SetPixels_rv24RGB(x, y, packedRGB); break;
    // Grey 255 gives exactly 1.0, which keeps Full intact.
    case rv32f: SetPixels_rv32f(x, y, static_cast<float>(grey / 255.0L)); break;
    case rvCMYK: SetPixels_rvCMYK(x, y, RGBToCMYK(packedRGB)); break;
    case rv48RGB:
      SetPixels_rv48RGB(x, y, TRGB48{static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                                     static_cast<uint16_t>(c.b * 257)});
      break;
    case rvCIELab: {
      TCIELab l;
      RGBToCIELab(packedRGB, l);
      SetPixels_rvCIELab(x, y, l);
      break;
    }
    case rv32RGB: SetPixels_rv32RGB(x, y, MakeRGBA(c.r, c.g, c.b, 255)); break;
    default: break;  // rv8p: a colour has no index here
  }
}

// An alpha-channel bitmap reads its own 8-bit pixels. Otherwise the attached alpha bitmap is read,
// and 255 (opaque) is returned when there is none or it is empty.
uint8_t TRVBitmap::GetAlpha(int32_t x, int32_t y) {
  if (isAlphaChannel_) return GetPixels_rv8(x, y);
  TRVBitmap* a = AlphaBitmap();
  return a && !a->IsEmpty() ? a->GetPixels_rv8(x, y) : 255;
}

// Writes go to this bitmap when it is itself an alpha channel, or else to its attached alpha
// bitmap. Without one, the call does nothing.
void TRVBitmap::SetAlpha(int32_t x, int32_t y, uint8_t value) {
  TRVBitmap* a = isAlphaChannel_ ? this : AlphaBitmap();
  if (!a || a->IsEmpty()) return;
  a->GetScanLine(y)[x] = value;
  // A non-opaque alpha clears Full both on the alpha bitmap and on this one.
  if (value != 255) {
    a->Full = false;
    Full = false;
  }
}

// ---------------------------------------------------------------- fills

void TRVBitmap::Fill(double value) {
  // Builds one row pattern and copies it to every row. value is truncated to an integer for the
  // integer formats, read as a colour for the RGB-like formats, and used unchanged for rv32f. So
  // Fill(0.5) gives 0.5 in rv32f but 0 in rv8g.
  TRVPixelFormat f = GetPixelFormat();
  if (f == rvNone || IsEmpty()) return;
  // Rows are written whole; rv32RGB keeps its fourth bytes, so it reads its rows first.
  RowAccessScope mode(*this, f == rv32RGB ? 3 : 2);
  const int64_t V = common::Trunc(value);
  const TRGB C = ColorToTRGB(static_cast<TColor>(static_cast<uint32_t>(V)));
  const bool white = C.r == 255 && C.g == 255 && C.b == 255;
  // The pattern is a whole row, padding included. Bytes past the pixels stay zero, except in rv1g,
  // where the memset sets them too.
  std::vector<uint8_t> pattern(static_cast<size_t>(rowLen_), 0);
  uint8_t* p = pattern.data();
  bool usePattern = true;
  switch (f) {
    case rv1g:
      // Any non-zero value sets every bit, making the whole row white.
      std::memset(p, V != 0 ? 255 : 0, pattern.size());
      Full = V != 0;
      break;
    case rv8p:
    case rv8g:
      std::memset(p, static_cast<uint8_t>(V), pattern.size());
      Full = V == 255;
      break;
    case rv16g:
      for (int32_t x = 0; x < width_; ++x) Store16(p + 2 * x, static_cast<uint16_t>(V));
      Full = V == 65535;
      break;
    case rv24RGB:
      for (int32_t x = 0; x < width_; ++x) std::memcpy(p + 3 * x, &C, 3);
      Full = white;
      break;
    case rv32f:
      for (int32_t x = 0; x < width_; ++x) StoreF(p + 4 * x, static_cast<float>(value));
      // Only exactly 1.0 counts as full.
      Full = value == 1.0;
      break;
    case rvCMYK: {
      TCMYK k = RGBToCMYK(PackRGB(C));
      for (int32_t x = 0; x < width_; ++x) std::memcpy(p + 4 * x, &k, 4);
      Full = white;
      break;
    }
    case rv48RGB: {
      TRGB48 v{static_cast<uint16_t>(C.r * 257), static_cast<uint16_t>(C.g * 257), static_cast<uint16_t>(C.b * 257)};
      for (int32_t x = 0; x < width_; ++x) std::memcpy(p + 6 * x, &v, 6);
      Full = white;
      break;
    }
    case rvCIELab: {
      TCIELab l;
      RGBToCIELab(PackRGB(C), l);
      for (int32_t x = 0; x < width_; ++x) std::memcpy(p + 3 * x, &l, 3);
      Full = white;
      break;
    }
    case rv32RGB:
      usePattern = false;
      Full = white;
      break;
    default: return;
  }
  for (int32_t y = 0; y < height_; ++y) {
    uint8_t* row = GetScanLine(y);
    if (usePattern) {
      std::memcpy(row, p, pattern.size());
    } else {
      // Only the three colour bytes are written, so each pixel's fourth byte keeps the value read
      // from the row.
      for (int32_t x = 0; x < width_; ++x) std::memcpy(row + 4 * x, &C, 3);
    }
  }
  ReleaseFileRows();
}

// The rectangle is inclusive on both ends and is clipped to the bitmap. On a width of 8, x1 = -5
// and x2 = 10 become 0..7. An empty result returns.
void TRVBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value) {
  TRVPixelFormat f = GetPixelFormat();
  if (f == rvNone || IsEmpty()) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, width_ - 1);
  y2 = std::min(y2, height_ - 1);
  if (y2 < y1 || x2 < x1) return;
  const int64_t V = common::Trunc(value);
  const TRGB C = ColorToTRGB(static_cast<TColor>(static_cast<uint32_t>(V)));
  uint8_t px[8] = {};
  int32_t n = 0;
  switch (f) {
    case rv8p:
    case rv8g: px[0] = static_cast<uint8_t>(V); n = 1; break;
    case rv16g: Store16(px, static_cast<uint16_t>(V)); n = 2; break;
    case rv24RGB: std::memcpy(px, &C, 3); n = 3; break;
    case rv32f: StoreF(px, static_cast<float>(V)); n = 4; break;
    case rvCMYK: {
      TCMYK k = RGBToCMYK(PackRGB(C));
      std::memcpy(px, &k, 4);
      n = 4;
      break;
    }
    case rv48RGB: {
      TRGB48 v{static_cast<uint16_t>(C.r * 257), static_cast<uint16_t>(C.g * 257), static_cast<uint16_t>(C.b * 257)};
      std::memcpy(px, &v, 6);
      n = 6;
      break;
    }
    case rvCIELab: {
      TCIELab l;
      RGBToCIELab(PackRGB(C), l);
      std::memcpy(px, &l, 3);
      n = 3;
      break;
    }
    case rv32RGB: std::memcpy(px, &C, 3); n = 3; break;
    default: break;
  }
  // rv32RGB steps 4 bytes but copies 3, which keeps the fourth byte. rv1g leaves n at 0 and uses
  // the bit path below.
  const int32_t stride = f == rv32RGB ? 4 : n;
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* row = GetScanLine(y);
    if (f == rv1g) {
      for (int32_t x = x1; x <= x2; ++x) PutBit(row, x, V != 0);
    } else {
      for (int32_t x = x1; x <= x2; ++x) std::memcpy(row + int64_t(x) * stride, px, static_cast<size_t>(n));
    }
  }
  ReleaseFileRows();
}

// ---------------------------------------------------------------- conversion

void TRVBitmap::SetPixelFormat(TRVPixelFormat value) {
  // Only a real change reaches ConvertToPixelFormat. Calling that directly also re-runs it for an
  // empty bitmap of the same format.
  if (value != GetPixelFormat()) ConvertToPixelFormat(value);
}

void TRVBitmap::ConvertToPixelFormat(TRVPixelFormat value) {
  // Format values outside the known range are ignored.
  if (value >= kRVPixelFormatCount) return;
  if (value == GetPixelFormat() && !IsEmpty()) return;
  RefuseWhileHeld();
  RefusePlatformChange();
  if (location_ == rvTBitmap) {
    ConvertToPixelFormatAtTBitmap(value);
    return;
  }
  // The pixels move into tmp, and this bitmap gets fresh storage of the same size in the new
  // format. The rows are then converted from tmp, which is destroyed on return.
  TRVBitmap tmp;
  MoveTo(tmp);
  width_ = tmp.width_;
  height_ = tmp.height_;
  pixelFormat_ = value;
  if (!AllocateStorage()) return;
  NeedsAllocation = false;
  if (tmp.pixelFormat_ != rvNone) {
    ConvertRows(tmp);
    // The alpha bitmap follows the pixels to their new storage.
    alpha_ = std::move(tmp.alpha_);
  }
}

void TRVBitmap::ConvertToPixelFormatAtTBitmap(TRVPixelFormat value) {
  // The formats that can stay on a platform bitmap: 1-bit, 8-bit paletted or grey, and 24- or
  // 32-bit RGB.
  const bool holds = value == rv1g || value == rv8p || value == rv8g || value == rv24RGB || value == rv32RGB;
  if (!holds) {
    // The platform bitmap cannot keep these samples: the image moves to memory first.
    SetLocation(rvInMemory);
    // The location is checked again so that a move that failed does not recurse back here.
    if (location_ != rvTBitmap) ConvertToPixelFormat(value);
    return;
  }
  // An empty bitmap only changes its format fields. The platform bitmap is told about 1- and
  // 24-bit formats, and a failure there is ignored.
  if (IsEmpty()) {
    if (tbitmap_ && (value == rv1g || value == rv24RGB)) {
      try {
        PlatformSetFormat(value == rv1g ? pf1bit : pf24bit);
      } catch (...) {
      }
    }
    pixelFormat_ = value;
    RecomputeGeometry();
    BuildRowTable();
    return;
  }
  // The conversion runs on an in-memory copy. This bitmap is then reallocated in the new format
  // and refilled from it, with the alpha kept aside across Allocate.
  TRVBitmap converted;
  converted.location_ = rvInMemory;
  converted.AssignImage(*this);
  converted.ConvertToPixelFormat(value);
  if (converted.IsEmpty()) return;
  auto keepAlpha = std::move(alpha_);
  NeedsAllocation = true;
  if (Allocate(converted.width_, converted.height_, value)) {
    CopyRowsFrom(converted);
    // Paletted results also take the converted palette and push it to the platform bitmap.
    if (value == rv8p) {
      palette_ = converted.palette_;
      UpdateTBitmapPalette();
    }
  }
  alpha_ = std::move(keepAlpha);
}

// Converts source into this bitmap's existing format and size. It does nothing if source is this,
// this sits on a platform bitmap, the sizes differ, source has no format, or this is empty.
void TRVBitmap::CopyAndConvertFormat(TRVBitmap& source) {
  if (&source == this || location_ == rvTBitmap) return;
  if (GetWidth() != source.GetWidth() || GetHeight() != source.GetHeight()) return;
  if (source.GetPixelFormat() == rvNone || IsEmpty()) return;
  ConvertRows(source);
  // Alpha is copied unless this bitmap is itself an alpha channel.
  if (source.alpha_ && !isAlphaChannel_) AlphaBitmap()->Assign(source.alpha_.get());
}

// Converts one row into dest without changing the bitmap. 1-bit and paletted targets are refused,
// as are pairs HasDirect rejects. The same format copies (width*bits+7)/8 bytes: width 10 copies 2
// bytes in rv1g and 30 in rv24RGB.
bool TRVBitmap::ConvertRowTo(const uint8_t* row, int32_t y, TRVPixelFormat format, uint8_t* dest) const {
  const TRVPixelFormat sf = pixelFormat_;
  if (!row || !dest || format == rv1g || format == rv8p || format >= kRVPixelFormatCount) return false;
  if (sf == format) {
    std::memcpy(dest, row, static_cast<size_t>((int64_t{width_} * kRVBitCount[sf] + 7) / 8));
    return true;
  }
  if (!HasDirect(sf, format)) return false;
  // A new image has no display window.
  const RowContext ctx{palette_.size() >= 256 ? palette_.data() : nullptr, 0, 0, width_, y};
  ConvertRow(sf, format, row, dest, ctx);
  return true;
}

// The cases are tried in order: same format, 1-bit with BWConversion set, 24-bit to paletted,
// pairs needing a 24-bit step, and finally direct row conversion.
void TRVBitmap::ConvertRows(TRVBitmap& source) {
  const TRVPixelFormat sf = source.GetPixelFormat(), df = pixelFormat_;
  if (sf == df) {
    // Same format: the pixels are copied as they are.
    CopyRowsFrom(source);
    if (df == rv8p) palette_ = source.palette_;
    return;
  }
  if (df == rv1g && BWConversion != 0) {
    // -1 asks ThresholdTo1Bit for the automatic level, taken from the average colour.
    ThresholdTo1Bit(source, *this, -1);
    return;
  }
  if (df == rv8p && sf == rv24RGB) {
    (quantizeHook ? quantizeHook : DefaultQuantize)(source, *this, std::clamp(PaletteColorCount, 1, 256));
    UpdateTBitmapPalette();
    return;
  }
  if (!HasDirect(sf, df)) {
    // Through 24 bits, on a copy: the caller's source stays as it is.
    TRVBitmap via;
    via.MemoryThreshold = MemoryThreshold;
    if (!via.Allocate(width_, height_, rv24RGB)) return;
    // Two direct steps. rvCMYK to rv8g runs CMYK to 24 to 8g. rv48RGB to rv8p runs 48 to 24, and
    // then the quantizer.
    via.ConvertRows(source);
    ConvertRows(via);
    return;
  }
  if (df == rv8p) {
    // The palette matches the indices ConvertRow writes. A 1-bit source uses 0 for black and 1 for
    // white, and other sources use index i as grey i.
    if (palette_.size() < 256) palette_.resize(256);
    if (sf == rv1g) {
      palette_[0] = TRGB{0, 0, 0};
      palette_[1] = TRGB{255, 255, 255};
    } else {
      for (int i = 0; i < 256; ++i) palette_[static_cast<size_t>(i)] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    }
    UpdateTBitmapPalette();
  }
  // The display window from this bitmap's DisplayMin and DisplayMax is used for 16-bit grey to
  // 24-bit RGB.
  RowContext ctx{source.palette_.size() >= 256 ? source.palette_.data() : nullptr, DisplayMin, DisplayMax, width_, 0};
  RowAccessScope ro(source, 1), wo(*this, 2);
  for (int32_t y = 0; y < height_; ++y) {
    // y moves the dither pattern down one matrix row per scan line.
    ctx.y = y;
    const uint8_t* s = source.GetScanLine(y);
    uint8_t* d = GetScanLine(y);
    ConvertRow(sf, df, s, d, ctx);
  }
  ReleaseFileRows();
  source.ReleaseFileRows();
}

// Only 1-, 8-, 24- and 32-bit platform bitmaps are taken; others leave this bitmap as it is.
void TRVBitmap::CopyFromPlatformBitmap(TRVPlatformBitmap& bitmap) {
  RefuseWhileHeld();
  RefusePlatformChange();
  const TPixelFormat pf = bitmap.PixelFormat();
  const int32_t w = bitmap.Width(), h = bitmap.Height();
  if (pf != pf1bit && pf != pf8bit && pf != pf24bit && pf != pf32bit) return;
  if (location_ == rvTBitmap) {
    try {
      PlatformSetSize(1, 1);
      PlatformSetFormat(pf);
      PlatformSetSize(w, h);
      // Only as many colour-table entries as both bitmaps hold are copied.
      int32_t n = std::min(bitmap.ColorTableSize(), tbitmap_->ColorTableSize());
      if (n > 0) {
        std::vector<TRGB> table(static_cast<size_t>(n));
        bitmap.GetColorTable(table.data(), n);
        tbitmap_->SetColorTable(table.data(), n);
      }
      size_t bytes = static_cast<size_t>(BitmapRowLength(w, pf));
      for (int32_t y = 0; y < h; ++y) std::memcpy(tbitmap_->ScanLine(y), bitmap.ScanLine(y), bytes);
    } catch (...) {
      return;
    }
    width_ = height_ = -1;  // forces the next sync to pick everything up
    SyncFromTBitmap();
    Full = false;
    return;
  }
  TRVPixelFormat f = rv24RGB;
  TRGB table[256] = {};
  int32_t tableSize = std::min(bitmap.ColorTableSize(), 256);
  if (tableSize > 0) bitmap.GetColorTable(table, tableSize);
  // A 1-bit source whose table is absent or exactly black then white becomes rv1g. Any other 1-bit
  // table becomes rv8p, with one index byte per pixel.
  bool mono = pf == pf1bit && (tableSize < 2 || (table[0] == TRGB{0, 0, 0} && table[1] == TRGB{255, 255, 255}));
  if (pf == pf1bit) f = mono ? rv1g : rv8p;
  else if (pf == pf8bit) f = rv8p;
  else if (pf == pf32bit) f = rv32RGB;
  NeedsAllocation = true;
  if (!Allocate(w, h, f)) return;
  if (f == rv8p) {
    for (int32_t i = 0; i < tableSize; ++i) palette_[static_cast<size_t>(i)] = table[i];
  }
  RowAccessScope wo(*this, 2);
  // The byte count per row is the smaller of the two row lengths.
  size_t bytes = static_cast<size_t>(std::min(rowLen_, BitmapRowLength(w, pf)));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = bitmap.ScanLine(y);
    uint8_t* d = GetScanLine(y);
    if (pf == pf1bit && !mono) {
      // Each bit becomes index 0 or 1 into the copied colour table.
      for (int32_t x = 0; x < w; ++x) d[x] = GetBit(s, x) ? 1 : 0;
    } else {
      std::memcpy(d, s, bytes);
    }
  }
  ReleaseFileRows();
  // The copied pixels are not scanned, so Full is simply cleared.
  Full = false;
}

void TRVBitmap::CopyFromTBitmap(platform::TBitmap* bitmap) {
  auto wrapped = WrapPlatformBitmap(bitmap);
  if (wrapped) CopyFromPlatformBitmap(*wrapped);
}

void TRVBitmap::CopyFromTRVMask(TRVMask* mask) {
  // A null mask means fully opaque, so the bitmap is filled with 255.
  if (!mask) {
    Fill(255);
    return;
  }
  if (!mask->HasBits() || (mask->BitsPerPixel() != 1 && mask->BitsPerPixel() != 8)) return;
  // 1-bit masks become rv1g and 8-bit masks become rv8g. Other depths, or a mask without bits,
  // leave this bitmap unchanged.
  if (!Allocate(mask->Width(), mask->Height(), mask->BitsPerPixel() == 1 ? rv1g : rv8g)) return;
  RowAccessScope wo(*this, 2);
  size_t n = static_cast<size_t>(std::min(rowLen_, mask->RowLen()));
  for (int32_t y = 0; y < height_; ++y) std::memcpy(GetScanLine(y), mask->GetScanLine(y), n);
  ReleaseFileRows();
  Full = mask->Full;
}

void TRVBitmap::CopyToTRVMask(TRVMask& mask) {
  TRVPixelFormat f = GetPixelFormat();
  // Only rv1g, rv8g and rv24RGB can become masks. 24-bit pixels are reduced to an 8-bit grey mask.
  if (IsEmpty() || (f != rv1g && f != rv8g && f != rv24RGB)) return;
  mask.AllocateBits(width_, height_, f == rv1g ? 1 : 8);
  RowAccessScope ro(*this, 1);
  size_t n = static_cast<size_t>(std::min(rowLen_, mask.RowLen()));
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t* s = GetScanLine(y);
    uint8_t* d = mask.GetScanLine(y);
    if (f == rv24RGB) {
      for (int32_t x = 0; x < width_; ++x) d[x] = static_cast<uint8_t>(Gray8(s[3 * x + 2], s[3 * x + 1], s[3 * x]));
    } else {
      std::memcpy(d, s, n);
    }
  }
  ReleaseFileRows();
  // Full is copied only when the bytes were copied unchanged.
  if (f != rv24RGB) mask.Full = Full;
  // The box describes the pixels just copied.
  mask.RecomputeBounds();
}

// 1-, 8- and 24-bit DIBs are accepted, and 8-bit data becomes grey rv8g. On a platform bitmap, the
// alpha is kept aside across Allocate.
void TRVBitmap::CopyFromTRVDibbitmap(TRVDibbitmap* dib) {
  RefuseWhileHeld();
  if (!dib || dib->GetWidth() <= 0 || dib->GetHeight() <= 0) return;
  const int32_t bc = dib->GetBitCount();
  TRVPixelFormat f = bc == 1 ? rv1g : bc == 8 ? rv8g : bc == 24 ? rv24RGB : rvNone;
  if (f == rvNone) return;
  if (location_ == rvTBitmap) {
    auto keepAlpha = std::move(alpha_);
    NeedsAllocation = true;
    bool ok = Allocate(dib->GetWidth(), dib->GetHeight(), f);
    alpha_ = std::move(keepAlpha);
    if (!ok) return;
  } else if (!Allocate(dib->GetWidth(), dib->GetHeight(), f)) {
    return;
  }
  RowAccessScope wo(*this, 2);
  size_t n = static_cast<size_t>(std::min(rowLen_, dib->GetRowLen()));
  for (int32_t y = 0; y < height_; ++y) std::memcpy(GetScanLine(y), dib->GetScanLine(y), n);
  ReleaseFileRows();
}

// Copies colour-table entries only from an 8-bit platform bitmap into a paletted bitmap. The count
// is the smallest of both sizes and 256.
void CopyTBitmapPalette(TRVPlatformBitmap& bitmap, TRVBitmap& target) {
  if (bitmap.PixelFormat() != pf8bit || target.GetPixelFormat() != rv8p) return;
  int32_t n = std::min({bitmap.ColorTableSize(), target.GetPaletteLength(), 256});
  TRGB table[256];
  bitmap.GetColorTable(table, n);
  for (int32_t i = 0; i < n; ++i) target.SetPalette(i, table[i]);
}

// ---------------------------------------------------------------- flags and tests

void TRVBitmap::UpdateOpaqueFlag() {
  // Full is recomputed from the bytes of every row as counted by AlignedRowLength. It is true only
  // when every byte is 255.
  if (IsEmpty()) return;
  RowAccessScope ro(*this, 1);
  size_t n = static_cast<size_t>(AlignedRowLength(width_, bitCount_, 8));
  bool full = true;
  for (int32_t y = 0; y < height_ && full; ++y) {
    const uint8_t* r = GetScanLine(y);
    for (size_t i = 0; i < n; ++i)
      if (r[i] != 255) {
        full = false;
        break;
      }
  }
  ReleaseFileRows();
  Full = full;
}

// An empty bitmap counts as all zero. Otherwise every counted row byte must be 0.
bool TRVBitmap::IsAllZero() {
  if (IsEmpty()) return true;
  RowAccessScope ro(*this, 1);
  size_t n = static_cast<size_t>(AlignedRowLength(width_, bitCount_, 8));
  bool zero = true;
  for (int32_t y = 0; y < height_ && zero; ++y) {
    const uint8_t* r = GetScanLine(y);
    for (size_t i = 0; i < n; ++i)
      if (r[i] != 0) {
        zero = false;
        break;
      }
  }
  ReleaseFileRows();
  return zero;
}

// A paletted bitmap is judged by all its palette entries, including unused ones. Formats other
// than 24-, 32- and 48-bit RGB return true without scanning.
bool TRVBitmap::HasOnlyGrays() {
  TRVPixelFormat f = GetPixelFormat();
  if (f == rv8p) {
    for (const TRGB& p : palette_)
      if (p.r != p.g || p.g != p.b) return false;
    return true;
  }
  if (f != rv24RGB && f != rv32RGB && f != rv48RGB) return true;
  RowAccessScope ro(*this, 1);
  bool grey = true;
  for (int32_t y = 0; y < height_ && grey; ++y) {
    const uint8_t* r = GetScanLine(y);
    for (int32_t x = 0; x < width_ && grey; ++x) {
      if (f == rv48RGB) {
        const uint8_t* p = r + 6 * x;
        grey = Load16(p) == Load16(p + 2) && Load16(p + 2) == Load16(p + 4);
      } else {
        const uint8_t* p = r + (f == rv24RGB ? 3 : 4) * x;
        // In rv32RGB the fourth byte is not compared.
        grey = p[0] == p[1] && p[1] == p[2];
      }
    }
  }
  ReleaseFileRows();
  return grey;
}

}  // namespace rv
