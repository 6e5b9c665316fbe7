/*
 * Converts pixel rows between colour layouts. When colour management is on, it first tries the
 * parameters' ICC profiles, and otherwise uses built-in conversions. CMYK to and from RGB can go
 * through a CMYK profile file and an sRGB profile with Little CMS. These are loaded once on first
 * use under double-checked locking and shared by all threads until FreeCMYKProfiles. When that
 * path is switched off, missing or unusable, arithmetic formulas take over. Each thread keeps its
 * own scratch rows of 16-bit samples for the transforms.
 */
#include "rastova/io/color/RVColorConv.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/InputFile.h"
#include "rastova/codecs/IOParamsVals.h"
#include "rastova/codecs/RVICC.h"
#include "rastova/core/RVUtils.h"

namespace rv {

// Switching this off makes every CMYK conversion use the formulas without touching the profile
// file.
bool CMYKConversionOn = true;
const char* const kCMYKProfileFileName = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

namespace {

// The CMYK profile, an sRGB profile and the two 16-bit transforms between them. Once loaded
// they stay until FreeCMYKProfiles; `state` 0 not tried, 1 loaded, 2 failed.
struct TCMYKProfiles {
  std::mutex lock;
  std::atomic<int> state{0};
  cmsHPROFILE cmyk = nullptr;
  cmsHPROFILE srgb = nullptr;
  cmsHTRANSFORM toRGB = nullptr;   // CMYK 16-bit plain ink -> RGB 16-bit
  cmsHTRANSFORM toCMYK = nullptr;  // RGB 16-bit -> CMYK 16-bit plain ink
};

TCMYKProfiles& Profiles() {
  static TCMYKProfiles p;
  return p;
}

void FreeLocked(TCMYKProfiles& p) {
  if (p.toRGB) cmsDeleteTransform(p.toRGB);
  if (p.toCMYK) cmsDeleteTransform(p.toCMYK);
  if (p.cmyk) cmsCloseProfile(p.cmyk);
  if (p.srgb) cmsCloseProfile(p.srgb);
  p.toRGB = p.toCMYK = nullptr;
  p.cmyk = p.srgb = nullptr;
}

// Scratch rows of 16-bit samples, one set per thread.
std::vector<uint16_t>& Scratch(int which) {
  // The buffers are thread_local, so concurrent rows never share one; they grow to the largest row
  // seen and are reused.
  thread_local std::vector<uint16_t> buffers[2];
  return buffers[which];
}

// Only the first call loads the profile or finds that it fails.
bool ManagedCMYKActive() { return CMYKConversionOn && LoadCMYKProfile(); }

// CMYK rows with inverted ink bytes (stride 4 or 6) to B,G,R through the profile, one
// transform call for the row.
void CMYKRowThroughProfile(const uint8_t* src, int32_t stride, uint8_t* bgr, int32_t count) {
  std::vector<uint16_t>& in = Scratch(0);
  std::vector<uint16_t>& out = Scratch(1);
  in.resize(static_cast<size_t>(count) * 4);
  out.resize(static_cast<size_t>(count) * 3);
  // (255 - byte) * 257 maps inverted ink bytes onto the full 16-bit range: 0 becomes 65535 (full
  // ink) and 255 becomes 0.
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* s = src + static_cast<int64_t>(i) * stride;
    for (int c = 0; c < 4; ++c)
      in[static_cast<size_t>(i) * 4 + c] = static_cast<uint16_t>((255 - s[c]) * 257);
  }
  cmsDoTransform(Profiles().toRGB, in.data(), out.data(), static_cast<cmsUInt32Number>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t* o = &out[static_cast<size_t>(i) * 3];
    uint8_t* d = bgr + static_cast<int64_t>(i) * 3;
    // The transform writes R,G,B; the high byte of each is kept and the order is reversed to
    // B,G,R.
    d[0] = static_cast<uint8_t>(o[2] >> 8);
    d[1] = static_cast<uint8_t>(o[1] >> 8);
    d[2] = static_cast<uint8_t>(o[0] >> 8);
  }
}

// B,G,R rows to CMYK with inverted ink bytes through the profile, one transform call.
void RGBRowThroughProfile(const uint8_t* bgr, uint8_t* dst, int32_t count) {
  std::vector<uint16_t>& in = Scratch(0);
  std::vector<uint16_t>& out = Scratch(1);
  in.resize(static_cast<size_t>(count) * 3);
  out.resize(static_cast<size_t>(count) * 4);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* s = bgr + static_cast<int64_t>(i) * 3;
    in[static_cast<size_t>(i) * 3 + 0] = static_cast<uint16_t>(s[2] * 257);
    in[static_cast<size_t>(i) * 3 + 1] = static_cast<uint16_t>(s[1] * 257);
    in[static_cast<size_t>(i) * 3 + 2] = static_cast<uint16_t>(s[0] * 257);
  }
  cmsDoTransform(Profiles().toCMYK, in.data(), out.data(), static_cast<cmsUInt32Number>(count));
  // XOR 255 on a byte equals 255 minus it, turning plain ink back into the inverted form.
  for (int32_t i = 0; i < count; ++i)
    for (int c = 0; c < 4; ++c)
      dst[static_cast<int64_t>(i) * 4 + c] =
          static_cast<uint8_t>((out[static_cast<size_t>(i) * 4 + c] >> 8) ^ 255);
}

void CMYKRowByFormula(const uint8_t* src, int32_t stride, uint8_t* bgr, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* s = src + static_cast<int64_t>(i) * stride;
    uint8_t* d = bgr + static_cast<int64_t>(i) * 3;
    // With inverted bytes, each channel is its colour byte scaled by the inverted black byte: 255
    // with a black byte of 128 gives 128. Red comes from the first byte.
    d[2] = static_cast<uint8_t>(s[0] * s[3] / 255);
    d[1] = static_cast<uint8_t>(s[1] * s[3] / 255);
    d[0] = static_cast<uint8_t>(s[2] * s[3] / 255);
  }
}

void CMYKRowToBGR(const uint8_t* src, int32_t stride, uint8_t* bgr, int32_t count) {
  if (ManagedCMYKActive())
    CMYKRowThroughProfile(src, stride, bgr, count);
  else
    CMYKRowByFormula(src, stride, bgr, count);
}

// The profile the row's colours are in: the input profile when it is valid or when there is
// no embedded default, else the embedded default; nullptr when the chosen one does not exist.
TRVICC* SourceProfile(TIOParamsVals& params) {
  if (params.HasInputICCProfile() && params.GetInputICCProfile().IsValid())
    return &params.GetInputICCProfile();
  if (!params.HasDefaultICCProfile())
    return params.HasInputICCProfile() ? &params.GetInputICCProfile() : nullptr;
  return &params.GetDefaultICCProfile();
}

}  // namespace

bool LoadCMYKProfile() {
  TCMYKProfiles& p = Profiles();
  // Fast path: once a result is published, later calls read it without the lock.
  const int s = p.state.load(std::memory_order_acquire);
  if (s != 0) return s == 1;
  std::lock_guard<std::mutex> guard(p.lock);
  // A second check under the lock ensures only one thread reads the file and builds the
  // transforms.
  if (p.state.load(std::memory_order_relaxed) != 0) return p.state.load() == 1;
  // A profile is well under this; a larger file is no profile to read whole.
  constexpr int64_t kMaxProfileBytes = int64_t{64} << 20;
  const common::TInputFile file = common::OpenInputFile(kCMYKProfileFileName);
  std::vector<char> raw;
  if (file.IsOpen() && file.Size() <= kMaxProfileBytes) {
    raw.resize(static_cast<size_t>(file.Size()));
    // ReadAt may read less or fail. The buffer is cut to what was read, and a failed read leaves
    // it empty, so no profile is opened.
    raw.resize(static_cast<size_t>(std::max<int64_t>(file.ReadAt(0, raw.data(), file.Size()), 0)));
  }
  if (!raw.empty()) p.cmyk = cmsOpenProfileFromMem(raw.data(), static_cast<cmsUInt32Number>(raw.size()));
  // Only a profile of CMYK colour space is used; any other leaves the transforms unbuilt and the
  // load failed.
  if (p.cmyk && cmsGetColorSpace(p.cmyk) == cmsSigCmykData) {
    p.srgb = cmsCreate_sRGBProfile();
    // No one-pixel cache: the transforms are shared by every thread.
    p.toRGB =
        cmsCreateTransform(p.cmyk, TYPE_CMYK_16, p.srgb, TYPE_RGB_16, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    p.toCMYK =
        cmsCreateTransform(p.srgb, TYPE_RGB_16, p.cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  }
  const bool ok = p.toRGB && p.toCMYK;
  // On any failure everything opened so far is released, and state 2 stops later calls from
  // retrying the file.
  if (!ok) FreeLocked(p);
  p.state.store(ok ? 1 : 2, std::memory_order_release);
  return ok;
}

void FreeCMYKProfiles() {
  TCMYKProfiles& p = Profiles();
  std::lock_guard<std::mutex> guard(p.lock);
  FreeLocked(p);
  // State 0 makes the next use load the profile again.
  p.state.store(0, std::memory_order_release);
}

bool ManagedCMYKToRGB(const TCMYK& cmyk, TRGB& rgb) {
  if (!ManagedCMYKActive()) return false;
  // Converts one pixel through the row path. It reads four bytes starting at c and writes three
  // starting at b, relying on those fields lying in that order.
  CMYKRowThroughProfile(&cmyk.c, 4, &rgb.b, 1);
  return true;
}

bool ManagedRGBToCMYK(const TRGB& rgb, TCMYK& cmyk) {
  if (!ManagedCMYKActive()) return false;
  RGBRowThroughProfile(&rgb.b, &cmyk.c, 1);
  return true;
}

void IOConvertPixelRow(const void* source, int32_t sourceFormat, void* dest, TIOParamsVals* params,
                       int32_t count, int32_t destFormat) {
  // A zero or negative count, or a missing buffer, does nothing.
  if (count <= 0 || !source || !dest) return;
  if (ColorManagementOn && params) {
    TRVICC* from = SourceProfile(*params);
    // The profile path needs a valid source profile not yet applied and a valid output profile. If
    // the transform itself fails, the built-in conversion below runs.
    if (from && from->IsValid() && !from->Applied()) {
      TRVICC& to = params->GetOutputICCProfile();
      if (to.IsValid() && from->Transform(to, sourceFormat, destFormat, 0, 0, source, dest, count)) return;
    }
  }
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(dest);
  const int64_t n = count;
  if (destFormat == 1) {
    switch (sourceFormat) {
      case 0:
        CopyBGRToRGB(d, s, n);
        return;
      case 1:
        std::memmove(d, s, static_cast<size_t>(n * 3));
        return;
      case 2:
        CMYKRowToBGR(s, 4, d, count);
        return;
      case 3: {
        // Plain ink amounts become the library's inverted form in a copy of the row.
        std::vector<uint8_t> inverted(static_cast<size_t>(n) * 4);
        // From each six-byte pixel the first four bytes are taken, each inverted.
        for (int64_t i = 0; i < n; ++i)
          for (int c = 0; c < 4; ++c) inverted[size_t(i * 4 + c)] = static_cast<uint8_t>(255 - s[i * 6 + c]);
        CMYKRowToBGR(inverted.data(), 4, d, count);
        return;
      }
      case 4:
        for (int64_t i = 0; i < n; ++i) {
          const uint8_t* p = s + i * 3;
          TRGB rgb;
          // The three bytes are packed low byte first into the value CIELabToRGB reads.
          CIELabToRGB(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16), rgb);
          std::memcpy(d + i * 3, &rgb, 3);  // TRGB is blue, green, red
        }
        return;
      case 6:
        // Six-byte pixels keep one byte of each two-byte sample: the second bytes here, the first
        // bytes in format 7.
        for (int64_t i = 0; i < n; ++i) {
          const uint8_t* p = s + i * 6;
          d[i * 3 + 2] = p[1];
          d[i * 3 + 1] = p[3];
          d[i * 3 + 0] = p[5];
        }
        return;
      case 7:
        for (int64_t i = 0; i < n; ++i) {
          const uint8_t* p = s + i * 6;
          d[i * 3 + 2] = p[0];
          d[i * 3 + 1] = p[2];
          d[i * 3 + 0] = p[4];
        }
        return;
      case 8:
        for (int64_t i = 0; i < n; ++i) YCbCrToRGB(d + i * 3, s[i * 3], s[i * 3 + 1], s[i * 3 + 2]);
        return;
      default:
        return;
    }
  }
  // Every other conversion starts from format 1; other sources write nothing.
  if (sourceFormat != 1) return;
  switch (destFormat) {
    case 2:
      if (ManagedCMYKActive()) {
        RGBRowThroughProfile(s, d, count);
      } else {
        for (int64_t i = 0; i < n; ++i) {
          const uint8_t* p = s + i * 3;
          // The B,G,R bytes are packed with red in bits 16 to 23, green in 8 to 15 and blue in 0
          // to 7.
          const TCMYK c = RGBToCMYK((uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]);
          std::memcpy(d + i * 4, &c, 4);
        }
      }
      return;
    case 4:
      for (int64_t i = 0; i < n; ++i) {
        const uint8_t* p = s + i * 3;
        TCIELab lab;
        RGBToCIELab((uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0], lab);
        std::memcpy(d + i * 3, &lab, 3);
      }
      return;
    case 5:
      for (int64_t i = 0; i < n; ++i) {
        const uint8_t* p = s + i * 3;
        // Gray8 takes red, green and blue, read from the B,G,R bytes in reverse order.
        d[i] = static_cast<uint8_t>(Gray8(p[2], p[1], p[0]));
      }
      return;
    default:
      return;
  }
}

}  // namespace rv
