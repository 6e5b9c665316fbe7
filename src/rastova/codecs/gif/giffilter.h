#pragma once
// GIF images (GIF87a and GIF89a): the reader delivers one image of the file, chosen by
// GIF_ImageIndex, with its position, delay, disposal and transparency, and counts the images
// while it walks the blocks; the writer produces a single-image GIF89a file. Both reach the LZW
// coder (giflzw.h) through the parameters' hooks, or the global hooks when those are empty.
#include <cstdint>
#include <memory>
#include <vector>

#include "rastova/codecs/IOParamsVals.h"
#include "rastova/codecs/PageRows.h"
#include "rastova/core/RVProgressRec.h"

namespace rv {

class TRVBitmap;
class TRVMask;
class TStream;

namespace detail {
struct TGIFReadState;
}

// Where an image of a GIF file lies (its descriptor, after the byte 0x2C), its rectangle on the
// logical screen, and the graphic control in force for it (flags, delay, transparent index).
struct TGIFImagePlace {
  int64_t Descriptor = 0;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  uint8_t Control[4] = {0, 0, 0, 0};
};

// The images of a GIF file, found in one walk through its blocks: an animation reads its frames
// one after the other without walking the file again for each.
class TGIFImageWalk {
 public:
  TGIFImageWalk();
  ~TGIFImageWalk();
  TGIFImageWalk(const TGIFImageWalk&) = delete;
  TGIFImageWalk& operator=(const TGIFImageWalk&) = delete;

  // Reads the header from the stream's position and walks the blocks to the trailer: the header's
  // parameters, the comments and the image count (ImageCount) go to `params`. False, with the
  // abort flag set, when it is no GIF or holds no image.
  bool Open(TStream& stream, TIOParamsVals& params, TRVProgressRec& progress);
  int32_t Count() const { return static_cast<int32_t>(places_.size()); }
  const TGIFImagePlace& Place(int32_t index) const { return places_[size_t(index)]; }
  // Whether the file ends inside a block (cut there): the images it held from there on are lost.
  bool Cut() const { return cut_; }
  // Reads image `index` as ReadGIFStream does. False, with the abort flag set, when the file holds
  // no such image (past the last one, or past a cut) or the image is cut or damaged; the image's
  // own record decides (codecs/PageRows.h), and `end`, when given, receives its verdict.
  bool Read(int32_t index, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress,
            bool paramsOnly, std::unique_ptr<TRVMask>& alphaMask, bool ignoreAlpha,
            codecs::TPageEnd* end = nullptr);

 private:
  TStream* stream_ = nullptr;
  std::unique_ptr<detail::TGIFReadState> st_;
  std::vector<TGIFImagePlace> places_;
  bool cut_ = false;
  bool trailer_ = false;  // the walk ended at the trailer
  bool strays_ = false;   // it passed over bytes that begin no block
};

namespace counting {
// The walks through GIF files' blocks, per thread: the tests bound an animation frame's work by it.
extern thread_local int64_t GIFWalks;
}  // namespace counting

// Reads image GIF_ImageIndex: rv1g for a black-and-white two-entry table, else rv24RGB, or rv8p
// with NativePixelFormat. `imageNumber` ends as the number of images seen (also ImageCount and
// GIF_ImageCount). Unless `ignoreAlpha`, an image with a transparent index used by some pixel
// returns an 8-bit `alphaMask` (created when the caller passes none). Comments go to
// GIF_Comments as UTF-8. A damaged file ends with the abort flag set, and so does an index past
// the file's last image (or past the place where the file was cut).
void ReadGIFStream(TStream& stream, TRVBitmap& bitmap, int32_t& imageNumber, TIOParamsVals& params,
                   TRVProgressRec& progress, bool paramsOnly, std::unique_ptr<TRVMask>& alphaMask, bool ignoreAlpha);

// Writes the bitmap as one GIF89a image of BitsPerSample bits per pixel (1 to 8); an alpha
// channel reserves the last table entry for pixels whose alpha is below 255. A short write sets
// the abort flag.
void WriteGIFStream(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress);

}  // namespace rv
