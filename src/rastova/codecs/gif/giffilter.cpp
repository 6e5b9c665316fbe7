#include "rastova/codecs/gif/giffilter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/CodePage.h"
#include "rastova/codecs/CodecUtils.h"
#include "rastova/codecs/PageRows.h"
#include "rastova/codecs/gif/giflzw.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVColorReduce.h"
#include "rastova/core/RVMask.h"
#include "rastova/core/RVQuantizer.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RVUtils.h"

namespace rv {

using namespace codecs;

namespace {

constexpr uint8_t kExtension = 0x21, kImage = 0x2C, kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9, kComment = 0xFE;
// No LZW code yields more than this many pixels.
constexpr int64_t kMaxPixelsPerCode = 4096;

// Skips data sub-blocks up to the size byte 0 or the end of the stream: true when the size byte 0
// ends them, false when the stream ends first (the file was cut inside them).
bool SkipSubBlocks(TStream& stream) {
  const int64_t size = stream.GetSize();
  for (;;) {
    const int n = StreamByte(stream);
    if (n < 0) return false;
    if (n == 0) return true;
    const int64_t next = stream.GetPosition() + n;
    if (next >= size) {
      stream.SetPosition(size);
      return false;
    }
    stream.SetPosition(next);
  }
}

// Reads a colour table of `count` entries (file order red, green, blue) into TRGB entries.
bool ReadColorTable(TStream& stream, std::vector<TRGB>& table, int32_t count) {
  std::vector<uint8_t> raw(static_cast<size_t>(count) * 3);
  const bool ok = ReadAll(stream, raw.data(), static_cast<int64_t>(raw.size()));
  table.assign(static_cast<size_t>(count), TRGB{});
  if (!ok) return false;
  for (int32_t i = 0; i < count; ++i)
    table[size_t(i)] = TRGB{raw[size_t(i) * 3 + 2], raw[size_t(i) * 3 + 1], raw[size_t(i) * 3]};
  return true;
}

}  // namespace

namespace detail {
// What the reader keeps of a file's header and the image it reads.
struct TGIFReadState {
  std::vector<TRGB> global;
  int32_t globalBits = 0;             // table size n + 1 of the header, 0 without a global table
  uint8_t control[4] = {0, 0, 0, 0};  // flags, delay (2 bytes), transparent index
};
}  // namespace detail

namespace {

using detail::TGIFReadState;

// The graphic control extension's first sub-block into `control`. False when the file ends inside
// the extension.
bool ReadGraphicControl(TStream& stream, uint8_t (&control)[4]) {
  const int n = StreamByte(stream);
  if (n < 0) return false;
  if (n == 0) return true;
  uint8_t block[255] = {};
  if (!ReadAll(stream, block, n)) return false;
  std::memcpy(control, block, 4);
  return SkipSubBlocks(stream);
}

// False when the file ends inside the extension.
bool ReadComments(TStream& stream, TIOParamsVals& params) {
  uint8_t block[256];
  for (;;) {
    const int n = StreamByte(stream);
    if (n < 0) return false;
    if (n == 0) return true;
    const int64_t got = stream.Read(block, n);
    if (got <= 0) return false;
    // The text ends at its first zero byte.
    const size_t len = strnlen(reinterpret_cast<const char*>(block), static_cast<size_t>(got));
    if (len > 0)
      params.GIF_Comments.push_back(
          common::Cp1252ToUtf8(std::string_view(reinterpret_cast<char*>(block), len)));
    if (got < n) return false;
  }
}

bool IsBlackAndWhite(const std::vector<TRGB>& map, int32_t bits) {
  if (bits != 1 || map.size() < 2) return false;
  const TRGB& a = map[0];
  const TRGB& b = map[1];
  return a.r == 0 && a.g == 0 && a.b == 0 && b.r == 255 && b.g == 255 && b.b == 255;
}

// Stores the decoded indices into the bitmap and the alpha mask.
void StoreIndices(TRVBitmap& bitmap, const uint8_t* indices, int32_t w, int32_t h, const std::vector<TRGB>& map,
                  int32_t transparent, TRVMask* mask, const TRVProgressRec* stop) {
  const TRVPixelFormat format = bitmap.GetPixelFormat();
  const int32_t count = static_cast<int32_t>(map.size());
  const TRGB black{};
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = indices + static_cast<int64_t>(y) * w;
    uint8_t* row = bitmap.GetScanLine(y);
    if (format == rv8p) {
      std::memcpy(row, src, static_cast<size_t>(w));
    } else if (format == rv24RGB) {
      auto* px = reinterpret_cast<TRGB*>(row);
      for (int32_t x = 0; x < w; ++x) px[x] = src[x] < count ? map[src[x]] : black;
    } else {
      std::memset(row, 0, static_cast<size_t>((w + 7) / 8));
      for (int32_t x = 0; x < w; ++x)
        if (src[x] == 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    if (mask && transparent >= 0) {
      uint8_t* m = mask->GetScanLine(y);
      for (int32_t x = 0; x < w; ++x)
        if (src[x] == transparent) m[x] = 0;
    }
    if (stop && stop->IsAborting()) return;
  }
}

// The frame's colour indices, decoded from its data at the stream's position, its rows reported
// into `page`; null when it is refused before any are decoded (a code size the decoder does not
// take, too large for its data, no memory). An index past a table of `colours` (unless it is the
// `transparent` one, which needs no colour) is damage.
std::unique_ptr<uint8_t[]> DecodeIndices(TStream& stream, int32_t w, int32_t h, TIOParamsVals& params,
                                         size_t colours, int32_t transparent, TPageRows& page,
                                         TRVProgressRec& progress) {
  // Whatever the data's bytes can tell without their pixels is told before the frame is allocated:
  // a frame of no pixels, a code size the library's decoder refuses as it starts (a decoder of the
  // caller's judges its own), data too short to reach the frame's last pixel (they end inside it).
  bool complete = false;
  int codeSize = -1;
  const int64_t dataLength = GIFLZWDataLength(stream, complete, &codeSize);
  const TGIFLZWDecompressProc decoder = params.GIF_LZWDecompress ? params.GIF_LZWDecompress : GIFLZWDecoderHook;
  const int64_t pixels = int64_t(w) * h;
  const int64_t reachable = dataLength < 0 ? 0 : (dataLength * 8 / 3 + 1) * kMaxPixelsPerCode;
  if (w == 0 || h == 0) page.Damaged();
  if (codeSize >= 0 && decoder == GIFLZWDecompress && !GIFLZWCodeSizeDecodes(codeSize)) page.Damaged();
  if (!page.Failed() && pixels > reachable) page.RanDry();
  if (page.Failed()) return nullptr;
  std::unique_ptr<uint8_t[]> indices(new (std::nothrow) uint8_t[size_t(pixels)]);
  if (!indices) {
    progress.SetAborting();
    return nullptr;
  }
  std::memset(indices.get(), 0, size_t(pixels));
  const int64_t before = stream.GetPosition();
  if (decoder) decoder(stream, h, w, params.GIF_Interlaced, indices.get(), page);
  // A decoder fails by leaving the stream where it was.
  if (stream.GetPosition() == before) page.Damaged();
  if (colours > 0 && std::any_of(indices.get(), indices.get() + pixels,
                                 [&](uint8_t i) { return i >= colours && i != transparent; }))
    page.Damaged();
  return indices;
}

// Steps 6 to 12 of one wanted image whose descriptor was read. Returns false after a failure;
// `end` receives how the image's data stood to it.
bool ReadWantedImage(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress,
                     bool paramsOnly, std::unique_ptr<TRVMask>& alphaMask, bool ignoreAlpha,
                     const uint8_t* desc, std::vector<TRGB>& local, bool hasLocal, const TGIFReadState& st,
                     TPageEnd& end) {
  end = TPageEnd::Damaged;
  progress.Report(30);
  if (progress.IsAborting()) return false;
  const int32_t left = GetLE16(desc), top = GetLE16(desc + 2), w = GetLE16(desc + 4), h = GetLE16(desc + 6);
  const uint8_t flags = desc[8];
  const int32_t transparentIndex = st.control[3];
  const std::vector<TRGB>& table = hasLocal ? local : st.global;
  params.GIF_TranspColor = transparentIndex < static_cast<int32_t>(table.size()) ? table[size_t(transparentIndex)] : TRGB{};
  params.GIF_XPos = left;
  params.GIF_YPos = top;
  params.Width = params.StoredWidth = w;
  params.Height = params.StoredHeight = h;
  params.GIF_DelayTime = GetLE16(st.control + 1);
  params.GIF_FlagTranspColor = (st.control[0] & 1) != 0;
  params.GIF_Interlaced = (flags & 0x40) != 0;
  params.GIF_Action = static_cast<uint8_t>((st.control[0] >> 2) & 7);

  std::unique_ptr<uint8_t[]> indices;
  // The image's record: the decoder reports the rows its data gave, and the record alone decides
  // whether the image loaded.
  TPageRows page(progress, w, h);
  if (paramsOnly) {
    // The LZW code-size byte comes before the sub-blocks.
    if (StreamByte(stream) >= 0) SkipSubBlocks(stream);
  } else if (!progress.AdmitPicture(w, h)) {
    // The size policy refuses the frame before anything of it is read.
    return false;
  } else {
    indices = DecodeIndices(stream, w, h, params, table.size(),
                            (st.control[0] & 1) != 0 ? transparentIndex : -1, page, progress);
    end = page.End();
    if (!indices) return false;
    // Damaged data give nothing; data that ran dry give what they hold, and fail below.
    if (page.Failed() && end == TPageEnd::Damaged) return false;
    progress.Report(70);
    if (progress.IsAborting() && !page.Failed()) return false;
  }
  // The colour map: the local table, else the global one, else a black one.
  const int32_t bits = hasLocal ? (flags & 7) + 1 : st.globalBits > 0 ? st.globalBits : (flags & 7) + 1;
  params.BitsPerSample = bits;
  params.SetColorMapCount(1 << bits);
  if (hasLocal || st.globalBits > 0)
    for (int32_t i = 0; i < params.ColorMapCount && size_t(i) < table.size(); ++i) params.ColorMap[size_t(i)] = table[size_t(i)];
  if (paramsOnly) return true;

  const bool blackAndWhite = IsBlackAndWhite(params.ColorMap, bits);
  if (!blackAndWhite && (w > 65000 || h > 65000) && stream.GetSize() - stream.GetPosition() < 2000) {
    page.Damaged();
    end = page.End();
    return false;
  }
  TRVPixelFormat format = blackAndWhite ? rv1g : params.NativePixelFormat ? rv8p : rv24RGB;
  if (format == rv8p) bitmap.PaletteColorCount = params.ColorMapCount;
  if (!bitmap.Allocate(w, h, format)) {
    progress.SetAborting();
    return false;
  }
  if (format == rv8p)
    for (int32_t i = 0; i < params.ColorMapCount && i < bitmap.GetPaletteLength(); ++i)
      bitmap.SetPalette(i, params.ColorMap[size_t(i)]);
  TRVMask* mask = nullptr;
  if (!ignoreAlpha && params.GIF_FlagTranspColor) {
    if (!alphaMask) alphaMask = std::make_unique<TRVMask>();
    alphaMask->AllocateBits(w, h, 8);
    alphaMask->Fill(255);
    mask = alphaMask.get();
  }
  // A frame whose data ran dry keeps what they gave: the rows are stored all the same, past the
  // load's failure.
  StoreIndices(bitmap, indices.get(), w, h, params.ColorMap, params.GIF_FlagTranspColor ? transparentIndex : -1,
               mask, page.Failed() ? nullptr : &progress);
  if (mask) {
    mask->CheckFull();
    if (mask->Full) alphaMask.reset();
  }
  const bool whole = page.Decide();
  end = page.End();
  return whole;
}

}  // namespace

thread_local int64_t counting::GIFWalks = 0;

bool TGIFImageWalk::Open(TStream& stream, TIOParamsVals& params, TRVProgressRec& progress) {
  stream_ = &stream;
  places_.clear();
  cut_ = trailer_ = strays_ = false;
  st_ = std::make_unique<TGIFReadState>();
  ++counting::GIFWalks;
  const int64_t size = stream.GetSize();
  uint8_t header[13];
  if (!ReadAll(stream, header, 13)) {
    progress.Fail(TRVLoadEnd::CutShort);
    return false;
  }
  if (std::memcmp(header, "GIF", 3) != 0) {
    progress.Fail(TRVLoadEnd::Damaged);
    return false;
  }
  TGIFReadState& st = *st_;
  params.GIF_Version.assign(reinterpret_cast<const char*>(header), 6);
  params.GIF_ScreenWidth = GetLE16(header + 6);
  params.GIF_ScreenHeight = GetLE16(header + 8);
  params.GIF_AspectRatio = header[12];
  params.SetDpiX(DefaultDpiX);
  params.SetDpiY(DefaultDpiY);
  params.SamplesPerPixel = 1;
  if (header[10] & 0x80) {
    st.globalBits = (header[10] & 7) + 1;
    if (!ReadColorTable(stream, st.global, 1 << st.globalBits)) {
      progress.Fail(TRVLoadEnd::CutShort);
      params.SetImageCount(0);
      return false;
    }
    params.GIF_Background = st.global[header[11] < st.global.size() ? header[11] : 0];
  }
  // The walk ends at the trailer, or where the file ends between two blocks (a file without its
  // trailer); one that ends inside a block, or after the byte that begins one, was cut there: the
  // images from there on are not in it.
  uint8_t control[4] = {0, 0, 0, 0};  // the graphic control of the next image
  while (!progress.IsAborting()) {
    const int block = StreamByte(stream);
    trailer_ = block == kTrailer;
    if (block < 0 || trailer_) break;
    if (block != kExtension && block != kImage) {
      // A stray byte between blocks is passed over, up to the file's end; the file is damaged
      // there (a changed separator or introducer, a sub-block chain that ended early): what the
      // walk runs into after it tells nothing of a cut.
      strays_ = true;
      progress.MetDamage();
      if (stream.GetPosition() >= size) break;
      continue;
    }
    bool whole = true;
    if (block == kExtension) {
      const int label = StreamByte(stream);
      if (label < 0)
        whole = false;
      else if (label == kGraphicControl)
        whole = ReadGraphicControl(stream, control);
      else if (label == kComment)
        whole = ReadComments(stream, params);
      else
        whole = SkipSubBlocks(stream);
    } else {
      TGIFImagePlace place;
      place.Descriptor = stream.GetPosition();
      std::memcpy(place.Control, control, 4);
      std::memset(control, 0, 4);
      uint8_t desc[9];
      std::vector<TRGB> local;
      whole = ReadAll(stream, desc, 9) &&
              (!(desc[8] & 0x80) || ReadColorTable(stream, local, 1 << ((desc[8] & 7) + 1)));
      if (whole) {
        place.Left = GetLE16(desc);
        place.Top = GetLE16(desc + 2);
        place.Width = GetLE16(desc + 4);
        place.Height = GetLE16(desc + 6);
        places_.push_back(place);
        // The code size byte, then the data: an image whose data the file cuts is still listed
        // (reading it tells the cut), but nothing after it is.
        whole = StreamByte(stream) >= 0 && SkipSubBlocks(stream);
      }
    }
    if (!whole) {
      cut_ = true;
      break;
    }
  }
  params.SetImageCount(static_cast<int32_t>(places_.size()));
  // A file without a single image holds no picture; one cut before its first has lost it.
  if (places_.empty()) {
    progress.Fail(cut_ ? TRVLoadEnd::CutShort : TRVLoadEnd::Damaged);
    return false;
  }
  return !progress.IsAborting();
}

TGIFImageWalk::TGIFImageWalk() = default;
TGIFImageWalk::~TGIFImageWalk() = default;

bool TGIFImageWalk::Read(int32_t index, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress,
                         bool paramsOnly, std::unique_ptr<TRVMask>& alphaMask, bool ignoreAlpha,
                         TPageEnd* end) {
  TPageEnd ended = TPageEnd::Damaged;
  // An image the file does not hold is no picture: one past where the file was cut (inside a
  // block, or between two without the trailer) is cut short, one past the last before the trailer
  // is past the last page (told before the record's verdict), unless the walk passed over bytes
  // that begin no block (an image's separator among them, perhaps): damaged.
  if (!stream_ || index < 0 || index >= Count()) {
    TPageRows none(progress, 0, 0);
    if (stream_ && (cut_ || !trailer_) && index >= Count()) {
      none.RanDry();
    } else {
      if (stream_ && !strays_ && index >= Count()) progress.Fail(TRVLoadEnd::PastLastPage);
      none.Damaged();
    }
    if (end) *end = none.End();
    return false;
  }
  const TGIFImagePlace& place = places_[size_t(index)];
  stream_->SetPosition(place.Descriptor);
  uint8_t desc[9];
  std::vector<TRGB> local;
  const bool hasLocal = ReadAll(*stream_, desc, 9) && (desc[8] & 0x80) != 0;
  if (hasLocal) ReadColorTable(*stream_, local, 1 << ((desc[8] & 7) + 1));
  TGIFReadState& st = *st_;
  std::memcpy(st.control, place.Control, 4);
  const bool read = ReadWantedImage(*stream_, bitmap, params, progress, paramsOnly, alphaMask, ignoreAlpha,
                                    desc, local, hasLocal, st, ended);
  if (end) *end = ended;
  return read;
}

void ReadGIFStream(TStream& stream, TRVBitmap& bitmap, int32_t& imageNumber, TIOParamsVals& params,
                   TRVProgressRec& progress, bool paramsOnly, std::unique_ptr<TRVMask>& alphaMask,
                   bool ignoreAlpha) {
  imageNumber = 0;
  progress.Report(0);
  if (progress.IsAborting()) return;
  TGIFImageWalk walk;
  const bool listed = walk.Open(stream, params, progress);
  imageNumber = walk.Count();
  if (!listed) return;
  if (!walk.Read(params.GIF_ImageIndex, bitmap, params, progress, paramsOnly, alphaMask, ignoreAlpha)) {
    progress.SetAborting();
    return;
  }
  if (!progress.IsAborting()) progress.Report(100);
}

// ---------------------------------------------------------------- writing

namespace {

// The working picture of a write: indices, colour table and transparency.
struct TGIFPicture {
  int32_t bits = 8;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> indices;
  std::vector<TRGB> table;  // 2^bits entries
  int32_t background = 0;
  int32_t transparent = 0;
};

// Indices of a 1-bit picture: black and white, one index per pixel; the background is the
// nearer of the two to GIF_Background.
void BuildOneBit(TRVBitmap& source, TGIFPicture& pic, const TIOParamsVals& params) {
  TRVBitmap* work = &source;
  std::unique_ptr<TRVBitmap> made;
  if (source.GetPixelFormat() != rv1g) {
    TRGB c0, c1;
    made = TwoColorBitmapTo1Bit(source, c0, c1);
    if (!made) made = ConvertedCopy(source, rv1g);
    work = made.get();
  }
  pic.bits = 1;
  pic.table = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  pic.background = NearestPaletteIndex(pic.table.data(), 2, params.GIF_Background);
  if (!work) return;
  for (int32_t y = 0; y < pic.height; ++y) {
    const uint8_t* row = work->GetScanLine(y);
    uint8_t* out = pic.indices.data() + static_cast<int64_t>(y) * pic.width;
    for (int32_t x = 0; x < pic.width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

// Indices of a palette or 24-bit picture through the quantizer; returns the quantized table.
void BuildColor(TRVBitmap& source, TGIFPicture& pic, TIOParamsVals& params, bool withAlpha) {
  TRVBitmap* work = &source;
  std::unique_ptr<TRVBitmap> made;
  const TRVPixelFormat f = source.GetPixelFormat();
  if (f != rv8p && f != rv24RGB) {
    made = ConvertedCopy(source, rv24RGB);
    work = made.get();
  }
  const int32_t colors = (1 << pic.bits) - (withAlpha ? 1 : 0);
  pic.table.assign(size_t(1) << pic.bits, TRGB{});
  if (!work) return;
  TRVQuantizer quantizer(*work, colors, 134217727, pic.table.data());
  const bool palette = work->GetPixelFormat() == rv8p;
  for (int32_t y = 0; y < pic.height; ++y) {
    const uint8_t* row = work->GetScanLine(y);
    uint8_t* out = pic.indices.data() + static_cast<int64_t>(y) * pic.width;
    for (int32_t x = 0; x < pic.width; ++x) {
      if (palette) {
        out[x] = row[x] < colors ? row[x] : static_cast<uint8_t>(quantizer.GetRGBIndex(work->GetPalette(row[x])));
      } else {
        out[x] = static_cast<uint8_t>(quantizer.GetRGBIndex(reinterpret_cast<const TRGB*>(row)[x]));
      }
    }
  }
  if (withAlpha) pic.table[size_t(colors)] = TRGB{};
  pic.background = palette ? NearestPaletteIndex(pic.table.data(), colors, params.GIF_Background)
                           : quantizer.GetRGBIndex(params.GIF_Background);
  pic.transparent = palette ? NearestPaletteIndex(pic.table.data(), colors, params.GIF_TranspColor)
                            : quantizer.GetRGBIndex(params.GIF_TranspColor);
}

// The comment extension, one sub-block per 255 bytes of each line; an empty line adds nothing
// (its size byte 0 would end the extension). Without any text the extension is left out: an
// extension of no sub-block at all (0x21, 0xFE, 0) makes giflib's whole-file reader fail
// ("Failed to read from given file"), so such a file would not open in the programs built on it.
void WriteComments(std::vector<uint8_t>& out, const std::vector<std::string>& comments) {
  bool any = false;
  for (const std::string& line : comments) any = any || !line.empty();
  if (!any) return;
  out.insert(out.end(), {kExtension, kComment});
  for (const std::string& line : comments) {
    const std::string text = common::Utf8ToCp1252(line);
    for (size_t at = 0; at < text.size(); at += 255) {
      const size_t n = std::min<size_t>(255, text.size() - at);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), text.begin() + long(at), text.begin() + long(at + n));
    }
  }
  out.push_back(0);
}

void PutLe16(std::vector<uint8_t>& out, int32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

void WriteGIFStream(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress) {
  progress.Report(0);
  if (progress.IsAborting()) return;
  TGIFPicture pic;
  pic.width = bitmap.GetWidth();
  pic.height = bitmap.GetHeight();
  if (pic.width <= 0 || pic.height <= 0 || pic.width > 65535 || pic.height > 65535) {
    progress.SetAborting();
    return;
  }
  pic.indices.assign(static_cast<size_t>(pic.width) * pic.height, 0);
  const bool hasAlpha = bitmap.HasAlphaBitmap();
  bool transparentFlag = params.GIF_FlagTranspColor;
  if (params.BitsPerSample == 1) {
    BuildOneBit(bitmap, pic, params);
    // Two colours leave no room for a reserved index: a 1-bit picture is written opaque.
    transparentFlag = false;
  } else {
    pic.bits = std::clamp(params.BitsPerSample, 2, 8);
    if (hasAlpha) params.GIF_FlagTranspColor = transparentFlag = true;
    BuildColor(bitmap, pic, params, hasAlpha);
    if (hasAlpha) {
      pic.transparent = (1 << pic.bits) - 1;
      TRVBitmap* alpha = bitmap.AlphaBitmap();
      for (int32_t y = 0; y < pic.height; ++y) {
        const uint8_t* a = alpha->GetScanLine(y);
        uint8_t* out = pic.indices.data() + static_cast<int64_t>(y) * pic.width;
        for (int32_t x = 0; x < pic.width; ++x)
          if (a[x] < 255) out[x] = static_cast<uint8_t>(pic.transparent);
      }
    }
  }
  progress.Report(30);
  if (progress.IsAborting()) return;

  std::vector<uint8_t> head;
  std::string version = params.GIF_Version;
  version.resize(6, ' ');
  head.insert(head.end(), version.begin(), version.end());
  PutLe16(head, pic.width);
  PutLe16(head, pic.height);
  head.push_back(static_cast<uint8_t>(0x80 + (pic.bits - 1) * 17));
  head.push_back(static_cast<uint8_t>(pic.background));
  head.push_back(0);
  for (const TRGB& c : pic.table) head.insert(head.end(), {c.r, c.g, c.b});
  head.insert(head.end(), {kExtension, kGraphicControl, 4});
  head.push_back(static_cast<uint8_t>((transparentFlag ? 1 : 0) + (params.GIF_Action & 7) * 4));
  PutLe16(head, params.GIF_DelayTime);
  head.push_back(static_cast<uint8_t>(pic.transparent));
  head.push_back(0);
  head.push_back(kImage);
  PutLe16(head, params.GIF_XPos);
  PutLe16(head, params.GIF_YPos);
  PutLe16(head, pic.width);
  PutLe16(head, pic.height);
  head.push_back(params.GIF_Interlaced ? 0x40 : 0);
  if (!WriteChecked(stream, progress, head.data(), static_cast<int64_t>(head.size()))) return;

  progress.Report(70);
  if (progress.IsAborting()) return;
  TGIFLZWCompressProc encoder = params.GIF_LZWCompress ? params.GIF_LZWCompress : GIFLZWEncoderHook;
  if (!encoder) {
    progress.SetAborting();
    return;
  }
  // The encoder writes into memory; the result goes out through the checked write.
  TMemoryStream data;
  encoder(data, pic.height, pic.width, params.GIF_Interlaced, pic.indices.data(), pic.bits);
  if (!WriteChecked(stream, progress, data.Memory(), data.GetSize())) return;

  std::vector<uint8_t> tail;
  WriteComments(tail, params.GIF_Comments);
  tail.push_back(kTrailer);
  if (!WriteChecked(stream, progress, tail.data(), static_cast<int64_t>(tail.size()))) return;
  progress.Report(100);
}

}  // namespace rv
