// The Photoshop writer: the document is built in memory (its length fields are known only after
// the data behind them) and written out with one checked write.
#include <algorithm>
#include <cstring>

#include "common/Round.h"
#include "rastova/codecs/CodecUtils.h"
#include "rastova/codecs/RVICC.h"
#include "rastova/codecs/jpeg/jpegfilt.h"
#include "rastova/codecs/psd/rvpsd.h"
#include "rastova/codecs/tiff/tiffilt.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RastovaProc.h"

namespace rv {

using namespace codecs;

namespace {

// Builds the document in memory, big-endian. Each value is appended to `d`, the most significant
// byte first: U32(0x01020304) appends 01 02 03 04. A length field is written in two steps.
// Reserve32 writes four zero bytes and returns their offset. Put32, Put16 or Close32 later fill
// that offset in place, so the offset must come from an earlier write.
class TBuffer {
 public:
  std::vector<uint8_t> d;
  size_t Size() const { return d.size(); }
  void U8(uint32_t v) { d.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v);
  }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    d.insert(d.end(), b, b + n);
  }
  void Text(const char* s) { Bytes(s, std::strlen(s)); }
  // A 32-bit length field to fill in later: its offset.
  size_t Reserve32() {
    const size_t at = d.size();
    U32(0);
    return at;
  }
  void Put32(size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) d[at + size_t(k)] = static_cast<uint8_t>(v >> (24 - 8 * k));
  }
  void Put16(size_t at, uint32_t v) {
    d[at] = static_cast<uint8_t>(v >> 8);
    d[at + 1] = static_cast<uint8_t>(v);
  }
  // Fills a length field with the bytes written after it.
  void Close32(size_t at) { Put32(at, static_cast<uint32_t>(d.size() - at - 4)); }
};

// Colour mode of a pixel format; -1 when it has none.
int32_t ModeOf(TRVPixelFormat f) {
  switch (f) {
    case rv1g: return 0;
    case rv8p: return 2;
    case rv8g: case rv16g: return 1;
    case rv24RGB: case rv48RGB: case rv32RGB: return 3;
    case rvCMYK: return 4;
    case rvCIELab: return 9;
    default: return -1;
  }
}

// Only RGB and Lab have 3 colour channels and CMYK has 4; every other mode has 1. Alpha and the
// mask are not counted here.
int32_t ColorChannels(int32_t mode) { return mode == 3 || mode == 9 ? 3 : mode == 4 ? 4 : 1; }

// The pixel format a layer takes in a document of this mode and depth.
TRVPixelFormat LayerFormat(int32_t mode, int32_t depth) {
  // Lab and any unknown mode fall to rvCIELab; CMYK and Lab stay 8-bit whatever the depth.
  switch (mode) {
    case 0: return rv1g;
    case 1: return depth == 16 ? rv16g : rv8g;
    case 2: return rv8p;
    case 3: return depth == 16 ? rv48RGB : rv24RGB;
    case 4: return rvCMYK;
    default: return rvCIELab;
  }
}

// Row bytes of channel `t` of row y (t = -1: alpha) as the file stores them.
void ChannelRow(TRVBitmap& b, int32_t t, int32_t y, int32_t depth, std::vector<uint8_t>& out) {
  const int32_t w = b.GetWidth();
  const TRVPixelFormat f = b.GetPixelFormat();
  // The bit count rounds up to whole bytes: 10 pixels at depth 1 take (10 + 7) / 8 = 2 bytes, and
  // at depth 16 they take 20. The zero fill is what an unlisted pixel format leaves.
  out.assign(size_t((int64_t(w) * depth + 7) / 8), 0);
  if (t < 0) {
    const uint8_t* a = b.AlphaBitmap()->GetScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      if (depth == 16) {
        // 16-bit alpha repeats the 8-bit value in both bytes, so 0xAB becomes 0xABAB and 255
        // becomes 65535.
        out[size_t(2 * x)] = out[size_t(2 * x + 1)] = a[x];
      } else {
        out[size_t(x)] = a[x];
      }
    }
    return;
  }
  const uint8_t* row = b.GetScanLine(y);
  switch (f) {
    case rv1g:
      CopyBitRow(out.data(), row, w, true);  // a set bit is black
      break;
    case rv8g:
    case rv8p:
      std::memcpy(out.data(), row, size_t(w));
      break;
    case rv24RGB:
      // The bitmap's bytes run blue, green, red, so red (t = 0) is byte 2 of the pixel and blue (t
      // = 2) is byte 0.
      for (int32_t x = 0; x < w; ++x) out[size_t(x)] = row[3 * x + 2 - t];
      break;
    case rv16g:
    case rv48RGB: {
      const int32_t n = f == rv16g ? 1 : 3;
      // Samples are read in host order and written high byte first.
      const auto* px = reinterpret_cast<const uint16_t*>(row);
      for (int32_t x = 0; x < w; ++x) {
        out[size_t(2 * x)] = static_cast<uint8_t>(px[n * x + t] >> 8);
        out[size_t(2 * x + 1)] = static_cast<uint8_t>(px[n * x + t]);
      }
      break;
    }
    case rvCMYK:
      for (int32_t x = 0; x < w; ++x) out[size_t(x)] = row[4 * x + t];
      break;
    case rvCIELab:
      // L is copied as it is; a and b get 128 added modulo 256, so a stored 0 becomes 128.
      for (int32_t x = 0; x < w; ++x) out[size_t(x)] = static_cast<uint8_t>(t == 0 ? row[3 * x] : row[3 * x + t] + 128);
      break;
    default:
      break;
  }
}

// One channel of rows in PackBits: compression word, row lengths, rows.
void WriteChannel(TBuffer& out, TRVBitmap& b, int32_t t, int32_t depth) {
  const int32_t h = b.GetHeight();
  // Compression 1 is PackBits. The row-length table is written as zeros first, because a row's
  // coded length is known only once it has been encoded.
  out.U16(1);
  const size_t table = out.Size();
  for (int32_t y = 0; y < h; ++y) out.U16(0);
  std::vector<uint8_t> row;
  for (int32_t y = 0; y < h; ++y) {
    ChannelRow(b, t, y, depth, row);
    const int32_t n = PackBitsEncodeRow(row.data(), static_cast<int32_t>(row.size()), out.d);
    out.Put16(table + size_t(2) * size_t(y), uint32_t(n));
  }
}

void WriteResource(TBuffer& out, uint16_t id, const void* data, size_t n) {
  // A resource starts at an even offset. Its length field holds the unpadded n, and odd data gets
  // one pad byte after it.
  if (out.Size() & 1) out.U8(0);
  out.Text("8BIM");
  out.U16(id);
  out.U16(0);  // empty name
  out.U32(static_cast<uint32_t>(n));
  out.Bytes(data, n);
  if (n & 1) out.U8(0);
}

void WriteResources(TBuffer& out, TIOParamsVals& params, TRVBitmap& merged) {
  const size_t len = out.Reserve32();
  TBuffer res;
  // The horizontal and vertical DPI are written as 16.16 fixed point (300 becomes 0x012C0000),
  // each followed by two unit words of 1.
  res.U32(uint32_t(params.DpiX) << 16);
  res.U16(1);
  res.U16(1);
  res.U32(uint32_t(params.DpiY) << 16);
  res.U16(1);
  res.U16(1);
  WriteResource(out, 1005, res.d.data(), res.Size());
  if (merged.GetPixelFormat() == rv8p) {
    // The two bytes are the big-endian index 255.
    const uint8_t index[2] = {0, 255};
    WriteResource(out, 1047, index, 2);
  }
  const std::vector<uint8_t> iptc = params.IPTC_Info.SaveToBuffer(false);
  if (!iptc.empty()) WriteResource(out, 1028, iptc.data(), iptc.size());
  if (params.HasInputICCProfile() && !params.GetInputICCProfile().Raw().empty()) {
    const std::vector<uint8_t>& icc = params.GetInputICCProfile().Raw();
    WriteResource(out, 1039, icc.data(), icc.size());
  }
  if (params.EXIF_Thumbnail && !params.EXIF_Thumbnail->IsEmpty()) {
    // The thumbnail is converted in a copy and encoded with parameters and progress of its own, so
    // the caller's parameters and abort flag are not touched.
    TMemoryStream jpeg;
    TIOParamsVals fresh;
    TRVProgressRec own;
    TRVBitmap thumb;
    thumb.Assign(params.EXIF_Thumbnail.get());
    if (thumb.GetPixelFormat() != rv24RGB) thumb.SetPixelFormat(rv24RGB);
    WriteJpegStream(jpeg, thumb, fresh, own);
    const uint32_t tw = uint32_t(thumb.GetWidth()), th = uint32_t(thumb.GetHeight());
    TBuffer t;
    // The thumbnail header is: format 1, width, unpadded row bytes, raw size, JPEG size, 24 bits
    // and 1 plane. A 160 × 120 thumbnail gives 480 and 57600.
    t.U32(1);
    t.U32(tw);
    t.U32(tw * 3);
    t.U32(tw * th * 3);
    t.U32(uint32_t(jpeg.GetSize()));
    t.U16(24);
    t.U16(1);
    t.Bytes(jpeg.Memory(), size_t(jpeg.GetSize()));
    WriteResource(out, 1036, t.d.data(), t.Size());
  }
  if (!params.XMP_Info.empty()) WriteResource(out, 1060, params.XMP_Info.data(), params.XMP_Info.size());
  // The resource section's length is kept even.
  if (out.Size() & 1) out.U8(0);
  out.Close32(len);
}

// Brings every layer to the document's mode, depth and its own size; every layer gets an alpha
// channel.
void PrepareLayers(TPSDLayerList& layers, int32_t mode, int32_t depth) {
  for (auto& l : layers) {
    TRVBitmap& b = *l->Bitmap;
    // Mask layers keep their pixel format and size; they are written as 8-bit grey in
    // WriteLayerSection.
    if (!l->IsMask) {
      const TRVPixelFormat f = LayerFormat(mode, depth);
      if (b.GetPixelFormat() != f) b.SetPixelFormat(f);
      if (!b.IsEmpty() && (b.GetWidth() != l->Width() || b.GetHeight() != l->Height())) {
        TRastovaProc proc(nullptr);
        proc.SetAttachedRVBitmap(&b);
        proc.Resample(l->Width(), l->Height(), l->UseResampleFilter ? l->ResampleFilter : rfNone);
      }
    }
    b.AlphaBitmap();
  }
}

void WriteLayerSection(TBuffer& out, TPSDLayerList& layers, int32_t mode, int32_t depth, TRVProgressRec& progress) {
  const size_t sectionLen = out.Reserve32();
  // With no layers the section is just its zero length field.
  if (layers.empty()) return;
  const size_t infoLen = out.Reserve32();
  std::vector<size_t> plain;
  for (size_t i = 0; i < layers.size(); ++i)
    if (!layers[i]->IsMask) plain.push_back(i);
  // Only layers that are not masks are counted. A mask is written as channel -2 of the layer just
  // before it.
  out.U16(uint32_t(plain.size()));
  const int32_t colors = ColorChannels(mode);
  std::vector<std::vector<size_t>> lengthFields(plain.size());
  for (size_t k = 0; k < plain.size(); ++k) {
    TPSDLayer& l = *layers[plain[k]];
    // Only the entry directly after a layer is looked at. A second mask in a row belongs to no
    // layer and is never written.
    TPSDLayer* mask = plain[k] + 1 < layers.size() && layers[plain[k] + 1]->IsMask ? layers[plain[k] + 1].get() : nullptr;
    out.U32(uint32_t(l.Top));
    out.U32(uint32_t(l.Left));
    // The bottom and right edges come from the bitmap, which PrepareLayers has resampled to the
    // display size.
    out.U32(uint32_t(l.Top + l.Bitmap->GetHeight()));
    out.U32(uint32_t(l.Left + l.Bitmap->GetWidth()));
    // The channel count is colours + alpha + mask, so an RGB layer with a mask has 5.
    out.U16(uint32_t(colors + 1 + (mask ? 1 : 0)));
    auto channel = [&](int32_t id) {
      // Channel ids -1 (alpha) and -2 (mask) are written as 16-bit two's complement, 0xFFFF and
      // 0xFFFE. Their lengths are filled in by the second loop.
      out.U16(uint32_t(id) & 0xFFFF);
      lengthFields[k].push_back(out.Reserve32());
    };
    channel(-1);
    for (int32_t c = 0; c < colors; ++c) channel(c);
    if (mask) channel(-2);
    out.Text("8BIMnorm");
    out.U8(l.Opacity);
    out.U8(0);
    // Flag bit 2 marks a hidden layer; the bytes around it are clipping 0 and a filler.
    out.U8(l.Visible ? 0 : 2);
    out.U8(0);
    // The extra data holds the mask record (20 bytes: rectangle, then a zero word), the blending
    // ranges (length 0) and the name. It is padded with 1s to a multiple of 4. Without a mask, the
    // name "Layer" gives 4 + 4 + 6 = 14 bytes, padded to 16.
    const size_t extra = out.Reserve32();
    if (mask) {
      out.U32(20);
      out.U32(uint32_t(mask->Top));
      out.U32(uint32_t(mask->Left));
      out.U32(uint32_t(mask->Top + mask->Bitmap->GetHeight()));
      out.U32(uint32_t(mask->Left + mask->Bitmap->GetWidth()));
      out.U32(0);
    } else {
      out.U32(0);
    }
    out.U32(0);
    const size_t nameLen = std::min<size_t>(l.Name.size(), 255);
    out.U8(uint32_t(nameLen));
    out.Bytes(l.Name.data(), nameLen);
    while ((out.Size() - extra - 4) % 4 != 0) out.U8(1);
    out.Close32(extra);
  }
  for (size_t k = 0; k < plain.size(); ++k) {
    TPSDLayer& l = *layers[plain[k]];
    TPSDLayer* mask = plain[k] + 1 < layers.size() && layers[plain[k] + 1]->IsMask ? layers[plain[k] + 1].get() : nullptr;
    // The channel data must follow the order of the records above (alpha, colours, mask), because
    // `field` steps through lengthFields[k] in that order. Each length includes the compression
    // word and the row table.
    size_t field = 0;
    auto channel = [&](TRVBitmap& b, int32_t t, int32_t d) {
      const size_t start = out.Size();
      WriteChannel(out, b, t, d);
      out.Put32(lengthFields[k][field++], uint32_t(out.Size() - start));
    };
    channel(*l.Bitmap, -1, depth);
    for (int32_t c = 0; c < colors; ++c) channel(*l.Bitmap, c, depth);
    if (mask) {
      TRVBitmap grey;
      grey.Assign(mask->Bitmap.get());
      // The mask is written from a grey copy at depth 8 whatever the document's depth.
      if (grey.GetPixelFormat() != rv8g) grey.SetPixelFormat(rv8g);
      channel(grey, 0, 8);
    }
    if (progress.HasEvent()) progress.Report(common::TruncInt((k + 1) * 100.0 / plain.size()));
  }
  // The layer-info length is closed before the global mask word is added; the section length is
  // closed after it, so it covers both.
  out.Close32(infoLen);
  out.U32(0);  // global layer mask info
  out.Close32(sectionLen);
}

}  // namespace

void WritePSDStream(TStream& stream, TIOParamsVals& params, TRVProgressRec& progress, TPSDLayerList& layers,
                    TRVBitmap& bitmap) {
  TRVBitmap* merged = &bitmap;
  std::unique_ptr<TRVBitmap> made;
  // Four-byte pixels would not match the three colour channels of the RGB mode.
  if (bitmap.GetPixelFormat() == rv32RGB) {
    made = ConvertedCopy(bitmap, rv24RGB);
    merged = made.get();
  }
  const int32_t mode = merged ? ModeOf(merged->GetPixelFormat()) : -1;
  // The format holds at most 30,000 pixels a side (and 16-bit row lengths).
  if (mode < 0 || merged->IsEmpty() || merged->GetWidth() > kPSDMaxSide ||
      merged->GetHeight() > kPSDMaxSide) {
    progress.SetAborting();
    return;
  }
  const int32_t channels = merged->GetChannelCount();
  // Bits per pixel divided by the channel count gives the bits per channel written in the header.
  const int32_t depth = merged->GetBitCount() / channels;
  // The caller's layers are converted in place.
  PrepareLayers(layers, mode, depth);
  TBuffer out;
  out.Text("8BPS");
  out.U16(1);
  // The reserved bytes complete the 26-byte header.
  out.Bytes("\0\0\0\0\0\0", 6);
  out.U16(uint32_t(channels));
  out.U32(uint32_t(merged->GetHeight()));
  out.U32(uint32_t(merged->GetWidth()));
  out.U16(uint32_t(depth));
  out.U16(uint32_t(mode));
  if (merged->GetPixelFormat() == rv8p) {
    // The palette is written as 256 reds, then 256 greens, then 256 blues; entries past the
    // palette's length are zero.
    out.U32(768);
    for (int c = 0; c < 3; ++c)
      for (int32_t i = 0; i < 256; ++i) {
        const TRGB p = i < merged->GetPaletteLength() ? merged->GetPalette(i) : TRGB{};
        out.U8(c == 0 ? p.r : c == 1 ? p.g : p.b);
      }
  } else {
    out.U32(0);
  }
  WriteResources(out, params, *merged);
  WriteLayerSection(out, layers, mode, depth, progress);
  // The merged image: one table of every channel's rows, then the rows.
  const int32_t h = merged->GetHeight();
  // The merged image has one compression word for all channels. Its table is ordered by channel:
  // channel c, row y is entry c·h + y. With h = 100, channel 1 row 5 is entry 105, at table + 210.
  out.U16(1);
  const size_t table = out.Size();
  for (int64_t i = 0; i < int64_t(channels) * h; ++i) out.U16(0);
  std::vector<uint8_t> row;
  for (int32_t c = 0; c < channels; ++c) {
    for (int32_t y = 0; y < h; ++y) {
      ChannelRow(*merged, c, y, depth, row);
      const int32_t n = PackBitsEncodeRow(row.data(), static_cast<int32_t>(row.size()), out.d);
      out.Put16(table + size_t(2) * (size_t(c) * size_t(h) + size_t(y)), uint32_t(n));
    }
    // Per-channel progress is reported only when layers were written.
    if (!layers.empty() && progress.HasEvent()) progress.Report(100 * c / channels);
  }
  // The whole document goes out in one write; a short write sets the abort flag.
  WriteChecked(stream, progress, out.d.data(), int64_t(out.Size()));
}

}  // namespace rv
