#pragma once
// What the walk that decodes a stream's scans a second time (JpegArithmeticEnds.h) reads of the
// stream: the markers and their segments, the frame's components and their blocks, and the units
// of a scan with the blocks of each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rastova/codecs/jpeg/JpegStreamBytes.h"

namespace rv::codecs {

// The code of the next marker: past its 0xFF bytes, and past bytes between two segments (as
// libjpeg skips them); -1 at the stream's end.
inline int NextJpegMarker(TJpegStreamBytes& bytes) {
  int b = -1;
  do {
    do {
      b = bytes.Next();
    } while (b >= 0 && b != 0xFF);
    while (b == 0xFF) b = bytes.Next();
  } while (b == 0x00);
  return b;
}

// A marker segment's body, after its length; false when the length is short of its own two bytes
// or the stream ends first.
inline bool ReadJpegSegment(TJpegStreamBytes& bytes, std::vector<uint8_t>& body) {
  const int hi = bytes.Next(), lo = bytes.Next();
  if (hi < 0 || lo < 0 || ((hi << 8) | lo) < 2) return false;
  const int length = ((hi << 8) | lo) - 2;
  body.assign(size_t(length), 0);
  for (int i = 0; i < length; ++i) {
    const int c = bytes.Next();
    if (c < 0) return false;
    body[size_t(i)] = uint8_t(c);
  }
  return true;
}

// Whether a coefficient decoded as `value` (its point transform `al` undone: what was coded, times
// 2^al) lies within what an encoder writes for 8-bit samples with quantisation step `step`. The
// DCT coefficients of such samples lie within 1,024 of zero (the DC coefficient is eight times a
// block's mean less 128: -1,024 to 1,016; the others less); an encoder quantises them to the
// nearest step, or to the one above (as quantisers that weigh the bits do), so that a quantised
// coefficient times its step lies within 1,024 and a step. A progressive scan's first pass then
// codes it shifted right by `al`: the DC coefficient arithmetically, toward minus infinity (-205
// >> 1 is -103, which comes back as -206, up to 2^al - 1 below), the others by their magnitude,
// toward zero. (12-bit samples, sixteen times as far, are not walked: libjpeg's 8-bit decoder
// refuses them.)
inline bool CoefficientOfEightBitSamples(int64_t value, int64_t step, int al) {
  return (value < 0 ? -value : value) * step <= 1024 + (step << al);
}

struct TJpegFrameComponent {
  int id = 0, h = 1, v = 1, quant = 0;
  int64_t blocksWide = 0, blocksHigh = 0, gridWide = 0;
  std::vector<uint64_t> nonzero;  // of each block: which coefficients are nonzero (progressive)
  // The quantisation steps the component's blocks are decoded with, in zigzag order: its table as
  // it stood at the component's first scan (libjpeg keeps that one for the rest of the picture,
  // whatever tables come after).
  int32_t steps[64] = {};
  bool latched = false;
  void Latch(const int32_t (&tables)[4][64]) {
    if (latched) return;
    std::copy(tables[quant], tables[quant] + 64, steps);
    latched = true;
  }
};

struct TJpegFrame {
  int64_t width = 0, height = 0;
  int hMax = 1, vMax = 1;
  std::vector<TJpegFrameComponent> comps;

  int64_t UnitsWide() const { return (width + 8 * hMax - 1) / (8 * hMax); }
  int64_t UnitsHigh() const { return (height + 8 * vMax - 1) / (8 * vMax); }

  // The frame a frame header's body tells (its sample precision checked by the caller); false
  // when it tells none, or more blocks than `blockLimit`. A progressive frame keeps, of each
  // block, which coefficients are nonzero.
  bool Read(const std::vector<uint8_t>& body, int64_t blockLimit, bool progressive) {
    height = int64_t(body[1]) << 8 | body[2];
    width = int64_t(body[3]) << 8 | body[4];
    const size_t n = body[5];
    if (width == 0 || height == 0 || n == 0 || body.size() < 6 + 3 * n) return false;
    for (size_t i = 0; i < n; ++i) {
      TJpegFrameComponent c;
      c.id = body[6 + 3 * i];
      c.h = body[7 + 3 * i] >> 4;
      c.v = body[7 + 3 * i] & 15;
      c.quant = body[8 + 3 * i] & 3;
      if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return false;
      hMax = std::max(hMax, c.h);
      vMax = std::max(vMax, c.v);
      comps.push_back(std::move(c));
    }
    const int64_t unitsWide = UnitsWide(), unitsHigh = UnitsHigh();
    int64_t blocks = 0;
    for (TJpegFrameComponent& c : comps) {
      c.blocksWide = ((width * c.h + hMax - 1) / hMax + 7) / 8;
      c.blocksHigh = ((height * c.v + vMax - 1) / vMax + 7) / 8;
      c.gridWide = unitsWide * c.h;
      blocks += c.gridWide * unitsHigh * c.v;
    }
    if (blocks > blockLimit) return false;
    if (progressive)
      for (TJpegFrameComponent& c : comps) c.nonzero.assign(size_t(c.gridWide * unitsHigh * c.v), 0);
    return true;
  }

  // The component of that id, or null.
  TJpegFrameComponent* Find(int id) {
    const auto c =
        std::find_if(comps.begin(), comps.end(), [&](const TJpegFrameComponent& k) { return k.id == id; });
    return c == comps.end() ? nullptr : &*c;
  }
};

// The units of a scan: a block of its one component, or the blocks of each component in a unit of
// the frame. `TIn` is a scan's component, with `comp` its frame component.
template <class TIn>
struct TJpegScanUnits {
  TJpegScanUnits(const TJpegFrame& frame, std::vector<TIn>& in) : in_(in) {
    if (in.size() == 1) {
      wide = in[0].comp->blocksWide;
      count = wide * in[0].comp->blocksHigh;
    } else {
      wide = frame.UnitsWide();
      count = wide * frame.UnitsHigh();
    }
  }
  int64_t count = 0, wide = 0;

  // Calls block(s, x, y) on each block of unit `u`: the block itself in a scan of one component,
  // else each component's blocks of the unit in turn.
  template <class F>
  void ForEachBlock(int64_t u, F&& block) const {
    const int64_t ux = u % wide, uy = u / wide;
    if (in_.size() == 1) {
      block(in_[0], ux, uy);
      return;
    }
    for (TIn& s : in_)
      for (int by = 0; by < s.comp->v; ++by)
        for (int bx = 0; bx < s.comp->h; ++bx) block(s, ux * s.comp->h + bx, uy * s.comp->v + by);
  }

 private:
  std::vector<TIn>& in_;
};

}  // namespace rv::codecs
