#include "rastova/codecs/j2000/rvj2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/Round.h"
#include "rastova/codecs/CodecUtils.h"
#include "rastova/codecs/PageRows.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDefs.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RVUtils.h"

namespace rv {

namespace testing {
std::atomic<int64_t> J2000Decodes{0};
std::atomic<int64_t> J2000PlaneBytesReleased{0};
}  // namespace testing

int32_t J2000CrToRed[256];
int32_t J2000CbToBlue[256];
int32_t J2000CrToGreen[256];
int32_t J2000CbToGreen[256];

namespace {

using codecs::StartProgress;
using codecs::StepProgress;

// ---------------------------------------------------------------- OpenJPEG glue

// What the stream callbacks and the message handlers share. Nothing thrown may cross OpenJPEG's
// C frames, so every callback catches and reports failure through its return value.
struct TOpjContext {
  TStream* stream = nullptr;
  int64_t start = 0;  // stream position of OpenJPEG's byte 0
  TRVProgressRec* progress = nullptr;
  std::string errors;  // recorded, never shown
};

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* c = static_cast<TOpjContext*>(user);
  try {
    // OpenJPEG asks for a whole chunk of its buffer whatever is left, and asks again at the end
    // when damaged data sent it looking for a marker there: neither tells that the file is cut
    // (every file smaller than the buffer gives a short read). Whether a failed decoding ran out
    // of data is told by the code stream's own structure (TJ2000Head), so no read asks past the
    // end, which the I/O component would take for data that ran out.
    if (!c->stream->IsCompressionStream() && codecs::BytesLeft(*c->stream) <= 0)
      return static_cast<OPJ_SIZE_T>(-1);
    const int64_t got =
        c->stream->Read(buffer, codecs::ReadAheadAsk(*c->stream, static_cast<int64_t>(count)));
    return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
  } catch (const std::exception&) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
}

OPJ_SIZE_T StreamWrite(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* c = static_cast<TOpjContext*>(user);
  if (!codecs::WriteChecked(*c->stream, *c->progress, buffer, static_cast<int64_t>(count)))
    return static_cast<OPJ_SIZE_T>(-1);
  return count;
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T count, void* user) {
  auto* c = static_cast<TOpjContext*>(user);
  try {
    c->stream->Seek(count, soCurrent);
    return count;
  } catch (const std::exception&) {
    return -1;
  }
}

OPJ_BOOL StreamSeek(OPJ_OFF_T position, void* user) {
  auto* c = static_cast<TOpjContext*>(user);
  try {
    c->stream->SetPosition(c->start + position);
    return OPJ_TRUE;
  } catch (const std::exception&) {
    return OPJ_FALSE;
  }
}

void RecordMessage(const char* text, void* user) {
  auto* c = static_cast<TOpjContext*>(user);
  if (c->errors.size() < 4096) c->errors += text ? text : "";
}
void IgnoreMessage(const char*, void*) {}

// OpenJPEG's stream and codec handles are the same pointer type, so each gets a deleter of its own.
struct TOpjStreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct TOpjCodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct TOpjImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using TOpjStreamPtr = std::unique_ptr<opj_stream_t, TOpjStreamDeleter>;
using TOpjCodecPtr = std::unique_ptr<opj_codec_t, TOpjCodecDeleter>;
using TOpjImagePtr = std::unique_ptr<opj_image_t, TOpjImageDeleter>;

TOpjStreamPtr MakeStream(TOpjContext& context, bool input) {
  TOpjStreamPtr s(opj_stream_create(1 << 16, input ? OPJ_TRUE : OPJ_FALSE));
  if (!s) return s;
  opj_stream_set_user_data(s.get(), &context, nullptr);
  if (input) {
    opj_stream_set_read_function(s.get(), StreamRead);
    opj_stream_set_user_data_length(s.get(), static_cast<OPJ_UINT64>(codecs::BytesLeft(*context.stream)));
  } else {
    opj_stream_set_write_function(s.get(), StreamWrite);
  }
  opj_stream_set_skip_function(s.get(), StreamSkip);
  opj_stream_set_seek_function(s.get(), StreamSeek);
  return s;
}

void SetHandlers(opj_codec_t* codec, TOpjContext& context) {
  opj_set_error_handler(codec, RecordMessage, &context);
  opj_set_warning_handler(codec, IgnoreMessage, &context);
  opj_set_info_handler(codec, IgnoreMessage, &context);
}

bool HasSignature(TStream& stream, const uint8_t* signature, int64_t length) {
  const int64_t start = stream.GetPosition();
  uint8_t head[12] = {};
  bool ok = false;
  try {
    ok =
        stream.Read(head, length) == length && std::memcmp(head, signature, static_cast<size_t>(length)) == 0;
  } catch (const std::exception&) {
    ok = false;
  }
  stream.SetPosition(start);
  return ok;
}

// ---------------------------------------------------------------- reading

// Every tile has at least one tile part in the code stream, of 14 bytes at least (its SOT marker
// segment and the SOD marker), so a header that declares more tiles than the bytes after it can
// hold belongs to a damaged file. OpenJPEG allocates the records of every tile while it reads the
// header, and a few hundred bytes can declare millions of tiles: this is checked before OpenJPEG
// sees the stream. A stream whose header cannot be found here is left to OpenJPEG to refuse.
constexpr int64_t kMinTileBytes = 14;

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The position of the code stream: the stream's own position for a bare code stream, the
// contents of the top-level "jp2c" box for a JP2 file; -1 when there is none. `channels` tells
// whether the JP2 header box holds a channel definition box; `cut` whether the file ends before
// the boxes it declares do (a box running past its end, or no room left for the code stream box's
// header before it): the file is cut short, where boxes of lengths that make no sense are damaged.
int64_t CodeStreamStart(TStream& stream, bool jp2, bool& channels, bool& cut) {
  channels = false;
  int64_t at = stream.GetPosition();
  if (!jp2) return at;
  const int64_t end = stream.GetSize();
  for (int boxes = 0; boxes < 1024; ++boxes) {
    uint8_t head[16];
    cut = at + 8 > end;
    if (cut) return -1;
    stream.SetPosition(at);
    if (stream.Read(head, 8) != 8) return -1;
    int64_t length = BigEndian32(head), headLength = 8;
    if (length == 1) {
      cut = at + 16 > end;
      if (cut || stream.Read(head + 8, 8) != 8) return -1;
      const uint64_t wide = uint64_t(BigEndian32(head + 8)) << 32 | BigEndian32(head + 12);
      if (wide > uint64_t(INT64_MAX)) return -1;
      length = static_cast<int64_t>(wide);
      headLength = 16;
    }
    if (length != 0 && length < headLength) return -1;
    // Whether the code stream is cut, its own walk tells (TJ2000Head).
    if (std::memcmp(head + 4, "jp2c", 4) == 0) return at + headLength;
    cut = length > end - at;
    if (length == 0 || cut) return -1;
    if (std::memcmp(head + 4, "jp2h", 4) == 0) {
      // The boxes inside the header box, each of 8 bytes at least.
      for (int64_t inner = at + headLength; inner + 8 <= at + length;) {
        uint8_t box[8];
        stream.SetPosition(inner);
        if (stream.Read(box, 8) != 8) break;
        const int64_t innerLength = BigEndian32(box);
        if (std::memcmp(box + 4, "cdef", 4) == 0) channels = true;
        if (innerLength < 8) break;
        inner += innerLength;
      }
    }
    at += length;
  }
  return -1;
}

// What the reader takes from the code stream itself before OpenJPEG sees it: the picture's area
// and tiles from SIZ, the finest sampling of its components, and the tile-parts the stream holds.
struct TJ2000Head {
  bool found = false;      // SOC and SIZ were read
  bool channels = false;   // a JP2 file with a channel definition box
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int64_t tileWidth = 0, tileHeight = 0, tileX = 0, tileY = 0;
  int64_t dx = 1, dy = 1;  // the finest sampling of any component
  int64_t across = 0, down = 0;
  int64_t codeStream = 0, bytes = 0;  // where the code stream starts, and its bytes to the end
  // The tile-parts found for each tile, and those its first tile-part says it has (0: untold).
  std::vector<uint16_t> parts, declared;
  bool walked = false;  // the tile-parts were walked
  bool ended = false;   // the walk met the end-of-code-stream marker (or a last tile-part to it)
  // The file ends before what its structure declares: a box, a marker segment or a tile-part runs
  // past its end, or the code stream stops without its end marker. A decoding that fails then
  // failed for data that ran out (cut short); else for data that are wrong (damaged).
  bool cut = false;

  // The picture's size as the reader decodes it: its finest component's grid.
  int64_t Width() const { return CeilDiv(x1, dx) - CeilDiv(x0, dx); }
  int64_t Height() const { return CeilDiv(y1, dy) - CeilDiv(y0, dy); }
  // Whether tile t has all its tile-parts in the stream.
  bool TileHeld(int64_t t) const {
    return !walked || (t >= 0 && t < int64_t(parts.size()) && parts[size_t(t)] > 0 &&
                       (declared[size_t(t)] == 0 || parts[size_t(t)] >= declared[size_t(t)]));
  }
  bool EveryTileHeld() const {
    for (int64_t t = 0; t < int64_t(parts.size()); ++t)
      if (!TileHeld(t)) return false;
    return true;
  }
  static int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }
};

// Walks the marker segments of the main header and the chain of tile-parts after it (each SOT
// gives its tile-part's length), counting the tile-parts of each tile when `count` (the header's
// tiles are sound), and telling whether the stream ends before what it declares (`cut`). Bounded
// by the stream: a tile-part takes 14 bytes at least. A walk that meets bytes that are no marker
// where one is due stops: damage, which the decoder itself reports.
void WalkTileParts(TStream& stream, TJ2000Head& h, int64_t headerEnd, bool count) {
  const int64_t end = h.codeStream + h.bytes;
  int64_t at = headerEnd;
  uint8_t m[12];
  // The main header's segments up to the first tile-part.
  for (;;) {
    h.cut = at + 4 > end;
    if (h.cut) return;
    stream.SetPosition(at);
    if (stream.Read(m, 4) != 4 || m[0] != 0xFF) return;
    if (m[1] == 0x90) break;
    if (m[1] < 0x50 || m[1] > 0x7F) return;  // no marker segment of the main header
    at += 2 + (int64_t(m[2]) << 8 | m[3]);
  }
  const int64_t tiles = count ? h.across * h.down : 0;
  h.parts.assign(size_t(tiles), 0);
  h.declared.assign(size_t(tiles), 0);
  h.walked = count;
  while (at + 12 <= end) {
    stream.SetPosition(at);
    if (stream.Read(m, 12) != 12) return;
    if (m[0] == 0xFF && m[1] == 0xD9) {
      h.ended = true;
      return;
    }
    if (m[0] != 0xFF || m[1] != 0x90) return;
    const int64_t tile = int64_t(m[4]) << 8 | m[5], length = BigEndian32(m + 6);
    if (length != 0 && length < 14) return;
    // A tile-part cut by the stream's end is not held.
    h.cut = length > end - at;
    if (tile < tiles) {
      uint16_t& seen = h.parts[size_t(tile)];
      if (!h.cut) seen = static_cast<uint16_t>(std::min<int>(seen + 1, UINT16_MAX));
      if (m[11] != 0) h.declared[size_t(tile)] = m[11];
    }
    if (h.cut) return;
    if (length == 0) {
      // The last tile-part, up to the end-of-code-stream marker: the stream's last two bytes.
      h.ended = true;
      stream.SetPosition(end - 2);
      h.cut = !(stream.Read(m, 2) == 2 && m[0] == 0xFF && m[1] == 0xD9);
      return;
    }
    at += length;
  }
  // Fewer than 12 bytes left: the end-of-code-stream marker, or a stream cut (nothing, or a
  // tile-part's header, where the marker is due).
  stream.SetPosition(at);
  const int64_t left = end - at;
  if (left < 2 || stream.Read(m, 2) != 2) {
    h.cut = true;
    return;
  }
  h.ended = m[0] == 0xFF && m[1] == 0xD9;
  h.cut = m[0] == 0xFF && m[1] == 0x90;
}

// Reads SIZ and walks the tile-parts; `found` false when no SIZ is there (left to OpenJPEG to
// refuse). False for a header that is refused: an empty area, or more tiles than the bytes after
// the header can hold (damaged, or cut short when `cut` tells so).
bool ReadHead(TStream& stream, bool jp2, TJ2000Head& h) {
  const int64_t start = stream.GetPosition();
  bool sound = true;
  try {
    h.codeStream = CodeStreamStart(stream, jp2, h.channels, h.cut);
    uint8_t b[2 + 38 + 2];  // SOC, then SIZ: its marker, Lsiz, Rsiz, Xsiz .. YTOsiz of 4 bytes each, Csiz
    if (h.codeStream >= 0) {
      stream.SetPosition(h.codeStream);
      h.cut = stream.GetSize() - h.codeStream < int64_t(sizeof b);
      if (!h.cut && stream.Read(b, sizeof b) == int64_t(sizeof b) && b[0] == 0xFF && b[1] == 0x4F &&
          b[2] == 0xFF && b[3] == 0x51) {
        const uint8_t* siz = b + 2;
        h.found = true;
        h.bytes = stream.GetSize() - h.codeStream;
        h.x1 = BigEndian32(siz + 6);
        h.y1 = BigEndian32(siz + 10);
        h.x0 = BigEndian32(siz + 14);
        h.y0 = BigEndian32(siz + 18);
        h.tileWidth = BigEndian32(siz + 22);
        h.tileHeight = BigEndian32(siz + 26);
        h.tileX = BigEndian32(siz + 30);
        h.tileY = BigEndian32(siz + 34);
        const int64_t sizLength = int64_t(siz[2]) << 8 | siz[3];
        const int64_t components = int64_t(siz[38]) << 8 | siz[39];
        if (h.x1 <= h.x0 || h.y1 <= h.y0 || components < 1 || sizLength < 38 + 3 * components) sound = false;
        // The components' sampling (three bytes each: Ssiz, XRsiz, YRsiz).
        std::vector<uint8_t> c(size_t(components) * 3);
        h.cut = sound && int64_t(c.size()) > h.bytes - int64_t(sizeof b);
        if (sound && !h.cut && stream.Read(c.data(), int64_t(c.size())) == int64_t(c.size())) {
          h.dx = h.dy = 255;
          for (size_t i = 0; i < c.size(); i += 3) {
            if (c[i + 1] == 0 || c[i + 2] == 0) continue;  // OpenJPEG refuses them
            h.dx = std::min<int64_t>(h.dx, c[i + 1]);
            h.dy = std::min<int64_t>(h.dy, c[i + 2]);
          }
        }
        if (sound && h.tileWidth > 0 && h.tileHeight > 0 && h.x1 > h.tileX && h.y1 > h.tileY) {
          h.across = (h.x1 - h.tileX + h.tileWidth - 1) / h.tileWidth;
          h.down = (h.y1 - h.tileY + h.tileHeight - 1) / h.tileHeight;
          int64_t tiles = 0;
          sound = !__builtin_mul_overflow(h.across, h.down, &tiles) && tiles <= h.bytes / kMinTileBytes;
          // Walked for the cut too when the tiles are refused: a stream cut short holds fewer.
          if (!h.cut) WalkTileParts(stream, h, h.codeStream + 2 + 2 + sizLength, sound);
        }
      }
    }
  } catch (const std::exception&) {
    sound = false;
  }
  stream.SetPosition(start);
  return sound;
}

enum class TJ2000Model { Grey, RGB, YCbCr };

// The components the reader takes: colour channels and an optional opacity component.
struct TJ2000Layout {
  TJ2000Model model = TJ2000Model::Grey;
  int32_t channel[3] = {0, 0, 0};
  int32_t alpha = -1;
};

// The pixel grid of the picture: the grid of its finest component. Components sampled more
// coarsely (chroma at half the rate) are replicated over it; when every component is sampled at
// the same step (a whole picture subsampled by 2 in each direction), the picture is the
// components' own grid, not the reference grid they are spread over. Pixel (x, y) lies at
// reference position ((x0 + x) * dx, (y0 + y) * dy). A picture decoded `reduce` resolution
// levels down has each component's samples 2^reduce times as far apart on the reference grid: its
// steps are the components' steps times 2^reduce.
struct TJ2000Grid {
  int64_t dx = 1, dy = 1;
  int64_t x0 = 0, y0 = 0;
  int32_t width = 0, height = 0;
  int32_t reduce = 0;
};

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The picture's area on the reference grid as its header declares it.
struct TJ2000Extent {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

TJ2000Extent ExtentOf(const opj_image_t& image) { return {image.x0, image.y0, image.x1, image.y1}; }

TJ2000Grid GridOf(const opj_image_t& image, const TJ2000Layout& layout, const TJ2000Extent& e,
                  int32_t reduce = 0) {
  TJ2000Grid g;
  g.dx = g.dy = INT64_MAX;
  g.reduce = reduce;
  const int32_t colours = layout.model == TJ2000Model::Grey ? 1 : 3;
  for (int32_t i = 0; i < colours + 1; ++i) {
    const int32_t index = i < colours ? layout.channel[i] : layout.alpha;
    if (index < 0) continue;
    g.dx = std::min<int64_t>(g.dx, int64_t(image.comps[index].dx) << reduce);
    g.dy = std::min<int64_t>(g.dy, int64_t(image.comps[index].dy) << reduce);
  }
  g.x0 = CeilDiv(e.x0, g.dx);
  g.y0 = CeilDiv(e.y0, g.dy);
  g.width = static_cast<int32_t>(CeilDiv(e.x1, g.dx) - g.x0);
  g.height = static_cast<int32_t>(CeilDiv(e.y1, g.dy) - g.y0);
  return g;
}

// The components an image is read from, or false for a colour space the reader refuses. An image
// without a colour space (OpenJPEG's "unspecified") is taken by its component count. The opacity
// component is the first after the colours marked as such, whatever the number of components
// (grey and opacity come in two); an RGB image of four or more without one takes the fourth, and
// so does a grey image of two or more the second, unless a channel definition box (`channels`)
// tells what its components are: as Pillow reads them (a grey + alpha .jp2 that Pillow writes, or
// a .j2k code stream opj_compress writes, has no such box).
bool ChooseLayout(const opj_image_t& image, bool channels, TJ2000Layout& layout) {
  const int32_t n = static_cast<int32_t>(image.numcomps);
  switch (image.color_space) {
    case OPJ_CLRSPC_UNSPECIFIED:
      layout.model = n >= 3 ? TJ2000Model::RGB : TJ2000Model::Grey;
      break;
    case OPJ_CLRSPC_GRAY:
      layout.model = TJ2000Model::Grey;
      break;
    case OPJ_CLRSPC_SRGB:
      layout.model = TJ2000Model::RGB;
      break;
    case OPJ_CLRSPC_SYCC:
      layout.model = TJ2000Model::YCbCr;
      break;
    default:
      return false;
  }
  const int32_t colours = layout.model == TJ2000Model::Grey ? 1 : 3;
  if (n < colours) return false;
  for (int32_t i = 0; i < 3; ++i) layout.channel[i] = layout.model == TJ2000Model::Grey ? 0 : i;
  for (int32_t i = colours; i < n && layout.alpha < 0; ++i)
    if (image.comps[i].alpha) layout.alpha = i;
  if (layout.alpha < 0 && colours == 3 && n >= 4) layout.alpha = 3;
  if (layout.alpha < 0 && colours == 1 && n >= 2 && !channels) layout.alpha = 1;
  return true;
}

// Pixels a byte of the code stream is taken to stand for, beyond a number always allowed (2048 x
// 2048), when what a picture carries beyond its own samples is weighed. A flat picture's
// code-blocks take no bits at all (the field's tools write one colour over 8000 x 8000 pixels in
// a few hundred bytes), so the picture itself is held only by the library's size policy (the
// progress record's AdmitPicture), at OpenJPEG's own cost (see TJ2000Reader).
constexpr int64_t kPixelsPerByte = 2048;
constexpr int64_t kPixelSlack = int64_t(1) << 22;
// OpenJPEG decodes every component the header declares, up to 16384 of them, each into a plane
// of its own, though a picture shows four at most (colours and opacity). The samples of all
// components together are held to four a pixel of the picture (or of what the bytes can code,
// when that is more): a header of a few hundred bytes that declares dozens of full-size
// components would otherwise cost the memory and the work of dozens of pictures.
constexpr int64_t kSamplesPerPixel = 4;

// The pixels whose samples and code-blocks the header may declare: those of the picture, or
// those `bytes` of data can code when that is more.
int64_t PixelAllowance(const TJ2000Extent& e, int64_t bytes) {
  return std::max((e.x1 - e.x0) * (e.y1 - e.y0), bytes * kPixelsPerByte + kPixelSlack);
}

// The reference grid's area of a picture the size policy admits: at most kMostPicturePixels
// pixels, its finest component sampled at most every 255th position in each direction. It keeps
// the sums of samples below far from overflowing.
constexpr int64_t kMostReferencePositions = kMostPicturePixels * 255 * 255;

// Whether the image's components fit the picture of extent `e` (the header's): an area on the
// reference grid a picture of the size policy can have, components within the allowance, and
// precision and sampling that make sense. Asked of the header and again of the decoded picture,
// whose components a JP2 palette may have multiplied. (The picture's own size is the size
// policy's: the reader admits it before OpenJPEG reads the header.)
bool SamplesAreSound(const opj_image_t& image, const TJ2000Extent& e, int64_t bytes) {
  if (image.numcomps == 0 || e.x1 <= e.x0 || e.y1 <= e.y0) return false;
  const int64_t w = e.x1 - e.x0, h = e.y1 - e.y0;
  if (w > INT32_MAX || h > INT32_MAX || w * h > kMostReferencePositions) return false;
  const int64_t pixels = PixelAllowance(e, bytes);
  int64_t samples = 0;
  for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
    const opj_image_comp_t& c = image.comps[i];
    if (c.prec < 1 || c.prec > 31 || c.dx == 0 || c.dy == 0) return false;
    samples += (CeilDiv(e.x1, c.dx) - CeilDiv(e.x0, c.dx)) * (CeilDiv(e.y1, c.dy) - CeilDiv(e.y0, c.dy));
    if (samples > pixels * kSamplesPerPixel) return false;
  }
  return true;
}

// Where a component's decoded samples start, in samples of the resolution it was decoded at:
// OpenJPEG keeps the component's origin (x0, y0) at its full resolution whatever the levels it
// decoded it down by, and `reduce` levels down its first sample is that origin halved `reduce`
// times, rounding up (opj_decompress -r writes the samples from there).
int64_t DecodedOrigin(OPJ_UINT32 origin, int32_t reduce) { return CeilDiv(origin, int64_t(1) << reduce); }

// One used component, mapped onto the output grid: the component column of every output column
// (-1 outside the component) and the sample-to-byte conversion.
struct TMappedComponent {
  const opj_image_comp_t* comp = nullptr;
  TJ2000Grid grid;
  int64_t stepX = 1, stepY = 1;  // of the component's decoded samples on the reference grid
  int64_t originX = 0, originY = 0;  // of its decoded samples (DecodedOrigin)
  std::vector<int32_t> column;
  int64_t offset = 0;  // added to signed samples so that they start at 0
  int64_t top = 0;     // largest sample value
  int32_t shift = 0;   // a sample shifted left by this, in 64 bits, has its top byte in bits 24-31
  bool plain = false;  // unsigned 8-bit samples on the output grid: taken as they are

  bool Map(const opj_image_t& image, int32_t index, const TJ2000Grid& g) {
    comp = &image.comps[index];
    grid = g;
    if (!comp->data || comp->w == 0 || comp->h == 0) return false;
    stepX = int64_t(comp->dx) << g.reduce;
    stepY = int64_t(comp->dy) << g.reduce;
    originX = DecodedOrigin(comp->x0, g.reduce);
    originY = DecodedOrigin(comp->y0, g.reduce);
    column.resize(static_cast<size_t>(g.width));
    for (int32_t x = 0; x < g.width; ++x) {
      const int64_t cx = (g.x0 + x) * g.dx / stepX - originX;
      column[static_cast<size_t>(x)] = cx >= 0 && cx < comp->w ? static_cast<int32_t>(cx) : -1;
    }
    top = (int64_t(1) << comp->prec) - 1;
    offset = comp->sgnd ? int64_t(1) << (comp->prec - 1) : 0;
    shift = 32 - static_cast<int32_t>(comp->prec);
    plain = comp->prec == 8 && !comp->sgnd && stepX == g.dx && stepY == g.dy &&
            comp->w == static_cast<OPJ_UINT32>(g.width);
    return true;
  }

  // The component row of output row y, or nullptr outside the component.
  const OPJ_INT32* SourceRow(int32_t y) const {
    const int64_t cy = (grid.y0 + y) * grid.dy / stepY - originY;
    return cy < 0 || cy >= comp->h ? nullptr : comp->data + static_cast<size_t>(cy) * comp->w;
  }

  // The samples of output row y when they can be taken as they are (plain), else nullptr.
  const OPJ_INT32* PlainRow(int32_t y) const { return plain ? SourceRow(y) : nullptr; }

  // The sample values of output row y, clamped to 16 bits (signed samples as their 16-bit two's
  // complement), into `out` (width samples); 0 outside the component.
  void Samples(int32_t y, uint16_t* out) const {
    const OPJ_INT32* src = SourceRow(y);
    const int32_t low = comp->sgnd ? INT16_MIN : 0, high = comp->sgnd ? INT16_MAX : UINT16_MAX;
    for (size_t x = 0; x < column.size(); ++x) {
      const int32_t cx = column[x];
      out[x] = src && cx >= 0 ? static_cast<uint16_t>(std::clamp<OPJ_INT32>(src[cx], low, high)) : 0;
    }
  }

  // The top bytes of output row y into `out` (width bytes).
  void Row(int32_t y, uint8_t* out) const {
    const size_t width = column.size();
    const OPJ_INT32* src = SourceRow(y);
    if (!src) {
      std::memset(out, 0, width);
      return;
    }
    if (plain) {
      for (size_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(std::clamp<OPJ_INT32>(src[x], 0, 255));
      return;
    }
    for (size_t x = 0; x < width; ++x) {
      const int32_t cx = column[x];
      if (cx < 0) {
        out[x] = 0;
        continue;
      }
      const int64_t v = std::clamp<int64_t>(int64_t(src[cx]) + offset, 0, top);
      out[x] = static_cast<uint8_t>((static_cast<uint64_t>(v) << shift) >> 24);
    }
  }
};

// Gives OpenJPEG's planes back to the system as the picture's rows are made of them: OpenJPEG
// decodes a picture into planes of 32-bit samples, four times the bytes of a grey picture we keep,
// twelve of an RGB one, and the picture we keep is allocated beside them. Its pages are taken as
// its rows are written, each time the planes' pages below the rows still to be read are given back,
// so that the load holds the planes' memory, no more. The planes of components the picture does
// not show go at once. A page given back reads as zeros: no row is read again once given back, and
// the first and last pages of a plane (which its allocator's records may share) are kept.
class TPlaneRelease {
 public:
  TPlaneRelease(opj_image_t& image, const TJ2000Layout& layout, const TJ2000Grid& grid) : image_(image), grid_(grid) {
    const int32_t colours = layout.model == TJ2000Model::Grey ? 1 : 3;
    used_.assign(image.numcomps, false);
    for (int32_t i = 0; i < colours; ++i) used_[size_t(layout.channel[i])] = true;
    if (layout.alpha >= 0) used_[size_t(layout.alpha)] = true;
    released_.assign(image.numcomps, 0);
    for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
      opj_image_comp_t& comp = image.comps[c];
      if (!used_[c] && comp.data) {
        testing::J2000PlaneBytesReleased.fetch_add(int64_t(comp.w) * comp.h * 4, std::memory_order_relaxed);
        opj_image_data_free(comp.data);
        comp.data = nullptr;
      }
      if (comp.data) released_[c] = (uintptr_t(comp.data) + kPage - 1) & ~(kPage - 1);
    }
  }

  // Output row y is done: the plane rows above the one the next output row reads are given back,
  // a band of pages at a time.
  void After(int32_t y) {
    if ((y + 1) % kBandRows != 0 && y + 1 != grid_.height) return;
    for (OPJ_UINT32 c = 0; c < image_.numcomps; ++c) {
      const opj_image_comp_t& comp = image_.comps[c];
      if (!used_[c] || !comp.data) continue;
      // The plane row output row y + 1 reads; every row for the last output row.
      const int64_t step = int64_t(comp.dy) << grid_.reduce;
      const int64_t next = y + 1 == grid_.height
                               ? int64_t(comp.h)
                               : std::clamp<int64_t>((grid_.y0 + y + 1) * grid_.dy / step -
                                                         DecodedOrigin(comp.y0, grid_.reduce),
                                                     0, comp.h);
      const uintptr_t end = (uintptr_t(comp.data) + uintptr_t(next) * comp.w * sizeof(OPJ_INT32)) & ~(kPage - 1);
      if (end <= released_[c]) continue;
      madvise(reinterpret_cast<void*>(released_[c]), end - released_[c], MADV_DONTNEED);
      testing::J2000PlaneBytesReleased.fetch_add(int64_t(end - released_[c]), std::memory_order_relaxed);
      released_[c] = end;
    }
  }

 private:
  static constexpr int32_t kBandRows = 64;
  static inline const uintptr_t kPage = uintptr_t(sysconf(_SC_PAGESIZE));
  opj_image_t& image_;
  TJ2000Grid grid_;
  std::vector<bool> used_;
  std::vector<uintptr_t> released_;  // each plane is given back below this address
};

// The picture decoded on `grid`, of the picture `stored` (its own size; the grid's when the
// picture was decoded at its own size).
void StoreParams(const opj_image_t& image, const TJ2000Layout& layout, const TJ2000Grid& grid,
                 const TJ2000Grid& stored, TIOParamsVals& params) {
  params.SetImageCount(1);
  params.SamplesPerPixel = layout.model == TJ2000Model::Grey ? 1 : 3;
  params.BitsPerSample = static_cast<int32_t>(image.comps[layout.channel[0]].prec);
  params.SetDpiX(DefaultDpiX);
  params.SetDpiY(DefaultDpiY);
  params.FreeColorMap();
  params.Width = grid.width;
  params.Height = grid.height;
  params.StoredWidth = stored.width;
  params.StoredHeight = stored.height;
}

// OpenJPEG works through a component band by band in code-blocks of their full size (64 x 64 by
// default), clipped ones too: a picture one pixel wide and two million high costs it as much as
// one 64 times wider. The code-block area of all components together, by the code stream's
// default coding style, is held to twice the samples allowed (the blocks at the bands' edges of a
// picture wider and higher than a code-block waste less than that).
bool CodeBlocksAreSound(opj_codec_t* codec, const opj_image_t& image, int64_t bytes) {
  opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
  if (!info) return false;
  const int64_t limit = 2 * kSamplesPerPixel * PixelAllowance(ExtentOf(image), bytes);
  int64_t area = 0;
  const opj_tccp_info_t* tccp = info->m_default_tile_info.tccp_info;
  for (OPJ_UINT32 c = 0; tccp && c < image.numcomps && c < info->nbcomps && area <= limit; ++c) {
    const opj_tccp_info_t& t = tccp[c];
    const int64_t w = CeilDiv(image.x1, image.comps[c].dx) - CeilDiv(image.x0, image.comps[c].dx);
    const int64_t h = CeilDiv(image.y1, image.comps[c].dy) - CeilDiv(image.y0, image.comps[c].dy);
    const int32_t levels =
        static_cast<int32_t>(std::clamp<OPJ_UINT32>(t.numresolutions, 1, OPJ_J2K_MAXRLVLS));
    for (int32_t r = 0; r < levels && area <= limit; ++r) {
      // Resolution 0 is the lowest band; each other has three bands of half its size.
      const int32_t shift = std::min(r == 0 ? levels - 1 : levels - r, 31);
      const int64_t bw = CeilDiv(w, int64_t(1) << shift), bh = CeilDiv(h, int64_t(1) << shift);
      // Code-blocks are no larger than the precincts they lie in (half the precinct in a band).
      const int32_t prw = static_cast<int32_t>(t.prcw[r]) - (r == 0 ? 0 : 1);
      const int32_t prh = static_cast<int32_t>(t.prch[r]) - (r == 0 ? 0 : 1);
      const int64_t cw = int64_t(1) << std::clamp(std::min(static_cast<int32_t>(t.cblkw), prw), 0, 15);
      const int64_t ch = int64_t(1) << std::clamp(std::min(static_cast<int32_t>(t.cblkh), prh), 0, 15);
      area += (r == 0 ? 1 : 3) * CeilDiv(bw, cw) * cw * CeilDiv(bh, ch) * ch;
    }
  }
  opj_destroy_cstr_info(&info);
  return area <= limit;
}

// What of an output row its data gave: the whole row when the code stream holds every tile-part of
// every tile, else the columns of the tiles it holds whole. (OpenJPEG decodes a tile none of whose
// tile-parts it met as black, without a word: the code stream's own tile-parts tell.)
struct TTileRows {
  const TJ2000Head& head;
  const TJ2000Grid& grid;
  bool whole;

  TTileRows(const TJ2000Head& h, const TJ2000Grid& g) : head(h), grid(g), whole(h.EveryTileHeld()) {}

  void Give(codecs::TPageRows& page, int32_t y) const {
    if (whole) {
      page.GiveRows(y, 1);
      return;
    }
    const int64_t ry = (grid.y0 + y) * grid.dy;
    const int64_t q = std::clamp<int64_t>((ry - head.tileY) / head.tileHeight, 0, head.down - 1);
    for (int64_t p = 0; p < head.across; ++p) {
      if (!head.TileHeld(q * head.across + p)) continue;
      const int64_t rx0 = std::max(head.tileX + p * head.tileWidth, head.x0);
      const int64_t rx1 = std::min(head.tileX + (p + 1) * head.tileWidth, head.x1);
      const int64_t x0 = CeilDiv(rx0, grid.dx) - grid.x0, x1 = CeilDiv(rx1, grid.dx) - grid.x0;
      if (x1 > x0) page.GiveBlock(x0, y, x1 - x0, 1);
    }
  }
};

// Fills the rows of the bitmap, allocated already, from the decoded image, each row reported into
// the page's record as far as its data gave it, and the planes' rows given back as they are done;
// false when a component holds no usable data.
bool FillRows(const opj_image_t& image, const TJ2000Layout& layout, const TJ2000Grid& grid, TRVBitmap& bitmap,
              const TTileRows& given, codecs::TPageRows& page, TPlaneRelease& release, TRVProgressRec& progress) {
  const int32_t w = grid.width;
  const bool grey = layout.model == TJ2000Model::Grey;
  const int32_t colours = grey ? 1 : 3;
  TMappedComponent comps[4];
  for (int32_t i = 0; i < colours; ++i)
    if (!comps[i].Map(image, layout.channel[i], grid)) return false;
  if (layout.alpha >= 0 && !comps[3].Map(image, layout.alpha, grid)) return false;

  const bool oneBit = bitmap.GetPixelFormat() == rv1g;
  TRVBitmap* alpha = layout.alpha >= 0 ? bitmap.AlphaBitmap() : nullptr;
  std::vector<uint8_t> bytes(static_cast<size_t>(w) * 4);
  uint8_t* plane[4] = {bytes.data(), bytes.data() + w, bytes.data() + 2 * w, bytes.data() + 3 * w};
  const auto toByte = [](OPJ_INT32 v) { return static_cast<uint8_t>(std::clamp<OPJ_INT32>(v, 0, 255)); };
  for (int32_t y = 0; y < grid.height && !progress.IsAborting(); ++y) {
    uint8_t* row = bitmap.GetScanLine(y);
    const OPJ_INT32 *red = comps[0].PlainRow(y), *green = comps[1].PlainRow(y), *blue = comps[2].PlainRow(y);
    if (layout.model == TJ2000Model::RGB && red && green && blue) {
      // Plain 8-bit RGB, the common case, straight from the components into the row.
      for (int32_t x = 0; x < w; ++x) {
        row[3 * x] = toByte(blue[x]);
        row[3 * x + 1] = toByte(green[x]);
        row[3 * x + 2] = toByte(red[x]);
      }
      if (alpha) comps[3].Row(y, alpha->GetScanLine(y));
      given.Give(page, y);
      release.After(y);
      StepProgress(progress);
      continue;
    }
    for (int32_t i = 0; i < colours; ++i) comps[i].Row(y, plane[i]);
    if (oneBit) {
      for (int32_t x = 0; x < w; ++x) SetBufferBit(row, x, plane[0][x] != 0);
    } else if (grey) {
      for (int32_t x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = plane[0][x];
    } else if (layout.model == TJ2000Model::RGB) {
      for (int32_t x = 0; x < w; ++x) {
        row[3 * x] = plane[2][x];
        row[3 * x + 1] = plane[1][x];
        row[3 * x + 2] = plane[0][x];
      }
    } else {
      for (int32_t x = 0; x < w; ++x) {
        const int32_t Y = plane[0][x], cb = plane[1][x], cr = plane[2][x];
        row[3 * x] = ClampToByte(Y + J2000CbToBlue[cb]);
        row[3 * x + 1] = ClampToByte(Y + J2000CbToGreen[cb] + J2000CrToGreen[cr]);
        row[3 * x + 2] = ClampToByte(Y + J2000CrToRed[cr]);
      }
    }
    if (alpha) comps[3].Row(y, alpha->GetScanLine(y));
    given.Give(page, y);
    release.After(y);
    StepProgress(progress);
  }
  return true;
}

// ---------------------------------------------------------------- writing

// Resolution levels the encoder accepts for the image: the lowest level keeps at least one
// sample on each side.
int32_t ResolutionLevels(int32_t width, int32_t height) {
  int32_t levels = 1;
  const int32_t side = std::min(width, height);
  while (levels < 6 && (side >> levels) >= 1) ++levels;
  return levels;
}

void SetupEncoder(opj_cparameters_t& p, const TIOParamsVals& params, int32_t width, int32_t height,
                  int32_t components) {
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  p.cp_disto_alloc = 1;
  double rate = params.J2000_Rate;
  if (rate >= 1.0) {
    p.tcp_rates[0] = 0;  // lossless
    p.irreversible = 0;
  } else {
    if (!(rate >= 0.001)) rate = 0.001;
    p.tcp_rates[0] = static_cast<float>(1.0 / rate);
    p.irreversible = 1;
  }
  if (params.J2000_Progression == 1)
    p.prog_order = OPJ_RLCP;
  else
    p.prog_order = OPJ_LRCP;
  p.numresolution = ResolutionLevels(width, height);
  p.tcp_mct = components >= 3 ? 1 : 0;
}

// Sample rows of the image to encode, scaled to `largest`.
void FillComponents(opj_image_t& image, TRVBitmap& bitmap, bool grey, int64_t largest,
                    TRVProgressRec& progress) {
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const bool oneBit = bitmap.GetPixelFormat() == rv1g;
  TRVBitmap* alpha = image.numcomps == 4 ? bitmap.AlphaBitmap() : nullptr;
  auto scale = [largest](int32_t byte) { return static_cast<OPJ_INT32>(byte * largest / 255); };
  StartProgress(progress, h);
  for (int32_t y = 0; y < h && !progress.IsAborting(); ++y) {
    const uint8_t* row = bitmap.GetScanLine(y);
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w);
    if (oneBit) {
      for (int32_t x = 0; x < w; ++x) image.comps[0].data[at + x] = GetBufferBit(row, x) ? 1 : 0;
    } else if (grey) {
      for (int32_t x = 0; x < w; ++x) {
        const int32_t level = (row[3 * x + 2] * RedToGrayCoef + row[3 * x + 1] * GreenToGrayCoef +
                               row[3 * x] * BlueToGrayCoef) /
                              100;
        image.comps[0].data[at + x] = scale(level);
      }
    } else {
      for (int32_t x = 0; x < w; ++x) {
        image.comps[0].data[at + x] = scale(row[3 * x + 2]);
        image.comps[1].data[at + x] = scale(row[3 * x + 1]);
        image.comps[2].data[at + x] = scale(row[3 * x]);
      }
    }
    if (alpha) {
      const uint8_t* a = alpha->GetScanLine(y);
      for (int32_t x = 0; x < w; ++x) image.comps[3].data[at + x] = scale(a[x]);
    }
    StepProgress(progress);
  }
}

bool Encode(TStream& stream, opj_image_t& image, const opj_cparameters_t& setup, int32_t format,
            TRVProgressRec& progress) {
  TOpjContext context;
  context.stream = &stream;
  context.start = stream.GetPosition();
  context.progress = &progress;
  TOpjCodecPtr codec(opj_create_compress(format == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) return false;
  SetHandlers(codec.get(), context);
  opj_cparameters_t p = setup;
  if (!opj_setup_encoder(codec.get(), &p, &image)) return false;
  TOpjStreamPtr s = MakeStream(context, false);
  if (!s) return false;
  return opj_start_compress(codec.get(), &image, s.get()) && opj_encode(codec.get(), s.get()) &&
         opj_end_compress(codec.get(), s.get());
}

}  // namespace

bool IsJP2Stream(TStream& stream) {
  static const uint8_t kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  return HasSignature(stream, kSignature, 12);
}

bool IsJ2KStream(TStream& stream) {
  static const uint8_t kSignature[4] = {0xFF, 0x4F, 0xFF, 0x51};
  return HasSignature(stream, kSignature, 4);
}

namespace {

// Reads the JP2 file or code stream at the stream's position: its header (Open), then its
// picture (Decode), whole, as opj_decompress decodes it: OpenJPEG's windowed decoding of a part of
// a tile costs several times its whole decoding (its coarser code-blocks decoded again for every
// window, buffers of the whole tile zeroed for each), so a picture is never decoded in parts. Its
// planes (32-bit samples, one plane a component) are given back to the system as their rows are
// turned into the bitmap's (see TPlaneRelease), so that the picture we keep grows into the memory
// the planes leave: a load holds the planes' memory at most, as the peer does.
class TJ2000Reader {
 public:
  // `admit`: the picture is decoded, so the size policy holds it (a reader of the header alone
  // does not ask). `needWidth` x `needHeight`, both positive: the least size the caller needs;
  // the picture is decoded as many resolution levels down as keep it at least that size.
  TJ2000Reader(TStream& stream, TRVProgressRec& progress, bool admit = true, int32_t needWidth = 0,
               int32_t needHeight = 0)
      : stream_(stream), progress_(progress), admit_(admit), needWidth_(needWidth), needHeight_(needHeight) {}

  // Reads the header; false when the stream is refused (RanDry tells whether its data ran dry).
  bool Open() {
    start_ = stream_.GetPosition();
    jp2_ = IsJP2Stream(stream_);
    if ((!jp2_ && !IsJ2KStream(stream_)) || !ReadHead(stream_, jp2_, head_)) return false;
    // The size policy, before OpenJPEG reads the header (and again on the header it read, for a
    // stream whose SIZ was not found here).
    if (admit_ && head_.found && !progress_.AdmitPicture(head_.Width(), head_.Height())) return false;
    // A header alone is read of no picture larger than a bitmap holds: OpenJPEG's reading of it
    // takes memory that grows with the size it claims.
    if (!admit_ && head_.found && head_.Width() > 0 && head_.Height() > 0 &&
        !PictureWithin(head_.Width(), head_.Height(), kMostPicturePixels))
      return false;
    bytes_ = codecs::BytesLeft(stream_);
    if (!OpenDecoder()) return false;
    const opj_image_t& header = *decoder_->image;
    extent_ = ExtentOf(header);
    if (!ChooseLayout(header, head_.channels, layout_)) return false;
    grid_ = GridOf(header, layout_, extent_);
    if (admit_ && !progress_.AdmitPicture(grid_.width, grid_.height)) return false;
    stored_ = grid_;
    return Reduce();
  }

  // The resolution levels the picture is decoded down by (0: at its own size), and its own size.
  int32_t Reduction() const { return reduce_; }
  const TJ2000Grid& StoredGrid() const { return stored_; }

  const opj_image_t& Header() const { return *decoder_->image; }
  const TJ2000Layout& Layout() const { return layout_; }
  const TJ2000Grid& Grid() const { return grid_; }
  const TJ2000Head& Head() const { return head_; }
  // Whether a refused or failed stream failed for data that ran out: the file ends before what its
  // structure declares (TJ2000Head::cut), never what OpenJPEG's reads met.
  bool RanDry() const { return head_.cut; }

  // Decodes the picture: the image holding its components, or nullptr when the decoding failed.
  // The layout and grid are then those of the decoded components (a JP2 file's channel
  // definitions mark the opacity component only when it is decoded, a palette makes more).
  opj_image_t* Decode() {
    if (progress_.IsAborting()) return nullptr;
    opj_codec_t* codec = decoder_->codec.get();
    opj_image_t* image = decoder_->image.get();
    testing::J2000Decodes.fetch_add(1, std::memory_order_relaxed);
    const bool ok = opj_decode(codec, decoder_->input.get(), image) && SamplesAreSound(*image, extent_, bytes_) &&
                    opj_end_decompress(codec, decoder_->input.get());
    TJ2000Layout layout;
    if (!ok || !ChooseLayout(*image, head_.channels, layout)) return nullptr;
    layout_ = layout;
    grid_ = GridOf(*image, layout_, extent_, reduce_);
    stored_ = GridOf(*image, layout_, extent_);
    return image;
  }

 private:
  bool OpenDecoder() {
    stream_.SetPosition(start_);
    decoder_ = std::make_unique<TDecoder>();
    TOpjContext& context = decoder_->context;
    context.stream = &stream_;
    context.start = start_;
    context.progress = &progress_;
    decoder_->codec.reset(opj_create_decompress(jp2_ ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    decoder_->input = MakeStream(context, true);
    if (!decoder_->codec || !decoder_->input) return false;
    opj_codec_t* codec = decoder_->codec.get();
    SetHandlers(codec, context);
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    opj_image_t* raw = nullptr;
    // Strict mode: a truncated code stream is an error, not a partly decoded picture.
    bool ok = opj_setup_decoder(codec, &dp) && opj_decoder_set_strict_mode(codec, OPJ_TRUE) &&
              opj_read_header(decoder_->input.get(), codec, &raw);
    decoder_->image.reset(raw);
    return ok && raw && SamplesAreSound(*raw, ExtentOf(*raw), bytes_) && CodeBlocksAreSound(codec, *raw, bytes_);
  }

  // The most resolution levels, of those every component has by the code stream's default coding
  // style, the picture may be decoded down by and still be the size the caller needs: each level
  // halves the sides (rounding up). False when OpenJPEG refuses the reduction.
  bool Reduce() {
    if (needWidth_ <= 0 || needHeight_ <= 0) return true;
    const opj_image_t& header = *decoder_->image;
    opj_codec_t* codec = decoder_->codec.get();
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    if (!info) return false;
    int32_t levels = OPJ_J2K_MAXRLVLS;
    const opj_tccp_info_t* tccp = info->m_default_tile_info.tccp_info;
    for (OPJ_UINT32 c = 0; tccp && c < header.numcomps && c < info->nbcomps; ++c)
      levels = std::min(levels, static_cast<int32_t>(tccp[c].numresolutions));
    if (!tccp) levels = 1;
    opj_destroy_cstr_info(&info);
    int32_t reduce = 0;
    while (reduce + 1 < levels) {
      const TJ2000Grid g = GridOf(header, layout_, extent_, reduce + 1);
      if (g.width < needWidth_ || g.height < needHeight_) break;
      ++reduce;
    }
    if (reduce == 0) return true;
    if (!opj_set_decoded_resolution_factor(codec, static_cast<OPJ_UINT32>(reduce))) return false;
    reduce_ = reduce;
    grid_ = GridOf(header, layout_, extent_, reduce_);
    return true;
  }

  // OpenJPEG's codec and stream over the stream from the reader's start, and the header read.
  struct TDecoder {
    TOpjContext context;
    TOpjCodecPtr codec;
    TOpjStreamPtr input;
    TOpjImagePtr image;
  };

  TStream& stream_;
  TRVProgressRec& progress_;
  bool admit_ = true;
  TJ2000Head head_;
  int64_t start_ = 0, bytes_ = 0;
  bool jp2_ = false;
  std::unique_ptr<TDecoder> decoder_;
  TJ2000Extent extent_;
  TJ2000Layout layout_;
  TJ2000Grid grid_, stored_;
  int32_t needWidth_ = 0, needHeight_ = 0, reduce_ = 0;
};

// The picture is made where the caller's bitmap would hold it (memory or a temporary file, by its
// size) and handed over whole: a copy would hold the picture twice at the end of the load. Only a
// platform bitmap, whose storage is its own, takes a copy.
void PlaceLike(TRVBitmap& decoded, const TRVBitmap& target) {
  if (target.GetLocation() == rvTBitmap) return;
  decoded.MemoryThreshold = target.MemoryThreshold;
  decoded.SetLocation(target.GetLocation());
}

void Deliver(TRVBitmap& decoded, TRVBitmap& target) {
  if (target.GetLocation() == rvTBitmap)
    target.Assign(&decoded);
  else
    decoded.MoveTo(target);
}

void Refuse(TRVProgressRec& progress, bool ranDry) {
  codecs::TPageRows none(progress, 0, 0);
  ranDry ? none.RanDry() : none.Damaged();
}

// Decodes the picture through the reader, opened, into the bitmap, the load's verdict told. False
// only when a picture to be decoded some resolution levels down failed, with nothing decided yet:
// OpenJPEG refuses a reduction past the levels of a tile whose own coding style has fewer than the
// code stream's default, so the caller reads it again at its own size, which tells the verdict of
// a stream that fails whole too. A failure is cut short when the file ends before what its
// structure declares (TJ2000Reader::RanDry), else damaged.
bool DecodePicture(TJ2000Reader& reader, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress) {
  // The picture is decoded whole before the bitmap is touched, so a failure leaves it as it was.
  opj_image_t* image = reader.Decode();
  if (!image) {
    if (reader.Reduction() > 0 && !progress.IsAborting()) return false;
    Refuse(progress, reader.RanDry());
    return true;
  }
  TIOParamsVals scratch;
  scratch.Assign(params);
  StoreParams(*image, reader.Layout(), reader.Grid(), reader.StoredGrid(), scratch);
  codecs::TPageRows page(progress, scratch.Width, scratch.Height);
  TRVBitmap decoded;
  PlaceLike(decoded, bitmap);
  const bool oneBit = scratch.BitsPerSample == 1 && scratch.SamplesPerPixel == 1;
  if (!decoded.Allocate(scratch.Width, scratch.Height, oneBit ? rv1g : rv24RGB)) {
    page.Damaged();
  } else {
    if (reader.Layout().alpha >= 0) decoded.AlphaBitmap()->Full = false;
    StartProgress(progress, scratch.Height);
    TPlaneRelease release(*image, reader.Layout(), reader.Grid());
    if (!FillRows(*image, reader.Layout(), reader.Grid(), decoded, TTileRows(reader.Head(), reader.Grid()), page,
                  release, progress))
      page.Damaged();
  }
  // A tile the code stream holds no (or not every) tile-part of was not given (TTileRows): the rows
  // it crosses are not whole, which fails the page as damaged; cut short when the file ends before
  // what the stream declares.
  if (!reader.Head().EveryTileHeld() && reader.RanDry()) page.RanDry();
  if (!page.Decide()) return true;
  params.Assign(scratch);
  Deliver(decoded, bitmap);
  return true;
}

}  // namespace

void ReadJ2000Stream(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress,
                     bool paramsOnly) {
  const int64_t start = stream.GetPosition();
  {
    TJ2000Reader reader(stream, progress, !paramsOnly, paramsOnly ? 0 : progress.DecodeAtLeastWidth,
                        progress.DecodeAtLeastHeight);
    if (!reader.Open()) {
      Refuse(progress, reader.RanDry());
      return;
    }
    if (paramsOnly) {
      StoreParams(reader.Header(), reader.Layout(), reader.Grid(), reader.Grid(), params);
      return;
    }
    if (DecodePicture(reader, bitmap, params, progress)) return;
  }
  // The first reader, its planes with it, is gone before the picture is read again.
  stream.SetPosition(start);
  TJ2000Reader whole(stream, progress);
  if (!whole.Open()) {
    Refuse(progress, whole.RanDry());
    return;
  }
  DecodePicture(whole, bitmap, params, progress);
}

namespace {

enum class TGreyRead { Done, Refused, NotGrey, AgainWhole };

// The grey samples through the reader, opened: AgainWhole when a picture to be decoded some
// resolution levels down failed with nothing decided yet (as DecodePicture tells it).
TGreyRead ReadGreySamples(TJ2000Reader& reader, TRVBitmap& bitmap, TRVProgressRec& progress, TJ2000SampleForm* form) {
  opj_image_t* image = reader.Decode();
  if (!image && reader.Reduction() > 0 && !progress.IsAborting()) return TGreyRead::AgainWhole;
  const TJ2000Layout& layout = reader.Layout();
  if (image && (layout.model != TJ2000Model::Grey || layout.alpha >= 0)) return TGreyRead::NotGrey;
  TRVBitmap decoded;
  PlaceLike(decoded, bitmap);
  TMappedComponent grey;
  const TJ2000Grid& grid = reader.Grid();
  if (!image || !decoded.Allocate(grid.width, grid.height, rv16g) || !grey.Map(*image, layout.channel[0], grid) ||
      !reader.Head().EveryTileHeld())
    return TGreyRead::Refused;
  TPlaneRelease release(*image, layout, grid);
  for (int32_t y = 0; y < grid.height && !progress.IsAborting(); ++y) {
    grey.Samples(y, reinterpret_cast<uint16_t*>(decoded.GetScanLine(y)));
    release.After(y);
  }
  if (form)
    *form = {static_cast<int32_t>(grey.comp->prec), grey.comp->sgnd != 0, reader.StoredGrid().width,
             reader.StoredGrid().height};
  if (progress.IsAborting()) return TGreyRead::Refused;
  Deliver(decoded, bitmap);
  return TGreyRead::Done;
}

}  // namespace

bool ReadJ2000GreySamples(TStream& stream, TRVBitmap& bitmap, TRVProgressRec& progress,
                          TJ2000SampleForm* form) {
  const int64_t start = stream.GetPosition();
  TGreyRead read = TGreyRead::AgainWhole;
  // As many resolution levels down as the load's least size allows; a reduction OpenJPEG refuses
  // is read again whole, the first reader, its planes with it, gone before.
  for (const bool reduced : {true, false}) {
    if (read != TGreyRead::AgainWhole) break;
    stream.SetPosition(start);
    TJ2000Reader reader(stream, progress, true, reduced ? progress.DecodeAtLeastWidth : 0,
                        reduced ? progress.DecodeAtLeastHeight : 0);
    read = reader.Open() ? ReadGreySamples(reader, bitmap, progress, form) : TGreyRead::Refused;
  }
  if (read == TGreyRead::NotGrey) {
    stream.SetPosition(start);
    return false;
  }
  if (read != TGreyRead::Done) progress.SetAborting();
  return read == TGreyRead::Done;
}

void WriteJ2000Stream(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress,
                      int32_t format) {
  if (params.J2000_ColorSpace > 2 || bitmap.IsEmpty()) {
    progress.SetAborting();
    return;
  }
  TRVBitmap* source = &bitmap;
  std::unique_ptr<TRVBitmap> converted;
  if (bitmap.GetPixelFormat() != rv24RGB && bitmap.GetPixelFormat() != rv1g) {
    converted = codecs::ConvertedCopy(bitmap, rv24RGB);
    if (!converted) {
      progress.SetAborting();
      return;
    }
    if (bitmap.HasAlphaBitmap()) converted->AlphaBitmap()->Assign(bitmap.AlphaBitmap());
    source = converted.get();
  }
  if (source->GetPixelFormat() == rv1g) {
    params.BitsPerSample = 1;
    params.J2000_ColorSpace = 0;
  }
  const int32_t precision = params.BitsPerSample;
  if (precision < 1 || precision > 16) {
    progress.SetAborting();
    return;
  }
  const bool grey = params.J2000_ColorSpace == 0;
  const bool withAlpha = !grey && source->HasAlphaBitmap() && !source->AlphaBitmap()->Full;
  const int32_t count = grey ? 1 : (withAlpha ? 4 : 3);
  const int32_t w = source->GetWidth(), h = source->GetHeight();

  opj_image_cmptparm_t parts[4];
  std::memset(parts, 0, sizeof parts);
  for (auto& c : parts) {
    c.dx = c.dy = 1;
    c.w = static_cast<OPJ_UINT32>(w);
    c.h = static_cast<OPJ_UINT32>(h);
    c.prec = static_cast<OPJ_UINT32>(precision);
    c.sgnd = 0;
  }
  TOpjImagePtr image(
      opj_image_create(static_cast<OPJ_UINT32>(count), parts, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) {
    progress.SetAborting();
    return;
  }
  image->x0 = image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(w);
  image->y1 = static_cast<OPJ_UINT32>(h);
  if (withAlpha) image->comps[3].alpha = 1;
  FillComponents(*image, *source, grey, (int64_t(1) << precision) - 1, progress);
  if (progress.IsAborting()) return;
  opj_cparameters_t setup;
  SetupEncoder(setup, params, w, h, count);
  if (!Encode(stream, *image, setup, format, progress)) progress.SetAborting();
}

void RVJ2000Startup() {
  // The luma weights in single precision, as the tables have always been built.
  const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
  const double crToRed = 2.0f - 2.0f * kr, cbToBlue = 2.0f - 2.0f * kb;
  const double crToGreen = double(kr) * crToRed / kg, cbToGreen = double(kb) * cbToBlue / kg;
  for (int32_t i = 0; i < 256; ++i) {
    const double c = i - 128;
    J2000CrToRed[i] = static_cast<int32_t>(common::Round(crToRed * c));
    J2000CbToBlue[i] = static_cast<int32_t>(common::Round(cbToBlue * c));
    J2000CrToGreen[i] = -static_cast<int32_t>(common::Round(crToGreen * c));
    J2000CbToGreen[i] = -static_cast<int32_t>(common::Round(cbToGreen * c));
  }
}

void RVJ2000Shutdown() {}

}  // namespace rv
