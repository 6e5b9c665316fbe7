#include "rastova/io/video/RVAviDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <vector>

#include "rastova/codecs/PageRows.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStream.h"

namespace rv {

thread_local int64_t counting::AviPacketsDecoded = 0;

namespace {

// The demuxer reads the file through a buffer of this size.
constexpr int kIOBufferSize = 32768;
// An AVI file of more streams than this is not read: the demuxer keeps a record per stream.
constexpr unsigned kMaxStreams = 100;
// Frames beyond the asked one whose packets a reordering decoder may need before the asked
// frame comes out (codecs hold at most 16 back); packets further on are not read.
constexpr int64_t kMaxLookahead = 64;
// The pictures a decoder holds back for reordering, at most.
constexpr int64_t kMaxReorder = 16;
// H.264 chunks the index calls key frames looked into for a real one, before a frame.
constexpr int kMaxKeyChecks = 128;
// Starts of a decoder that recovers on its own, each further back, before a recovery point it met
// too near where it started.
constexpr int kMaxRestarts = 10;
// Pictures a decoder told to finish may still give out: it holds at most 16 back for reordering;
// more is a damaged stream.
constexpr size_t kMaxHeldPictures = 32;
// The converter's vector code writes whole groups of up to 16 pixels: it converts straight into
// the bitmap's rows when their width is a multiple of kDirectWidthStep pixels and their length
// of kRowAlignment bytes, else into rows of its own with kRowSlack bytes to spare.
constexpr int64_t kRowAlignment = 64;
constexpr int32_t kDirectWidthStep = 16;
constexpr int64_t kRowSlack = 16 * 3;

// The file as the demuxer sees it: the caller's stream, read at a position of the demuxer's own.
struct TSource {
  TStream* stream = nullptr;
  int64_t position = 0;
  int64_t size = 0;
};

int ReadSource(void* opaque, uint8_t* buffer, int size) {
  TSource& s = *static_cast<TSource*>(opaque);
  if (size <= 0 || s.position < 0 || s.position >= s.size) return AVERROR_EOF;
  const int64_t count = std::min<int64_t>(size, s.size - s.position);
  try {
    s.stream->SetPosition(s.position);
    const int64_t got = s.stream->Read(buffer, count);
    if (got <= 0) return AVERROR_EOF;
    s.position += got;
    return static_cast<int>(got);
  } catch (const std::exception&) {
    return AVERROR(EIO);
  }
}

int64_t SeekSource(void* opaque, int64_t offset, int whence) {
  TSource& s = *static_cast<TSource*>(opaque);
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return s.size;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = s.position;
      break;
    case SEEK_END:
      base = s.size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  int64_t to = 0;
  if (__builtin_add_overflow(base, offset, &to) || to < 0) return AVERROR(EINVAL);
  s.position = to;
  return to;
}

// What an H.264 packet (an Annex B byte stream, as AVI files hold it) begins. An IDR picture, or
// a recovery point (a supplemental enhancement information message of payload type 6) on an
// intra picture, decodes on its own. A recovery point on a predicted picture (intra refresh) is
// where a decoder starts to recover, over the pictures that follow.
enum TH264Start { kNoStart, kIntraStart, kRecoveryPoint };

// A unit's payload (after its header byte) without the bytes that keep start codes out of it
// (00 00 03 stands for 00 00), at most `most` bytes of it.
std::vector<uint8_t> UnitPayload(const uint8_t* unit, size_t size, size_t most) {
  std::vector<uint8_t> rbsp;
  rbsp.reserve(std::min(size, most));
  for (size_t i = 0, zeros = 0; i < size && rbsp.size() < most; ++i) {
    if (zeros >= 2 && unit[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = unit[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(unit[i]);
  }
  return rbsp;
}

// Whether the messages of an SEI unit include a recovery point.
bool HasRecoveryPoint(const uint8_t* unit, size_t size) {
  const std::vector<uint8_t> rbsp = UnitPayload(unit, size, size);
  size_t at = 0;
  const auto number = [&](size_t& value) {
    value = 0;
    while (at < rbsp.size() && rbsp[at] == 0xFF) value += rbsp[at++];
    if (at >= rbsp.size()) return false;
    value += rbsp[at++];
    return true;
  };
  // Messages follow each other up to the trailing bits (a byte 0x80).
  while (at < rbsp.size() && rbsp[at] != 0x80) {
    size_t type = 0, length = 0;
    if (!number(type) || !number(length)) return false;
    if (type == 6) return true;
    if (length > rbsp.size() - at) return false;
    at += length;
  }
  return false;
}

// Whether a slice unit's header names an intra slice: it begins with the slice's first
// macroblock and its type, two unsigned Exp-Golomb numbers (types 2 and 7 are I, 4 and 9 SI).
bool IsIntraSlice(const uint8_t* unit, size_t size) {
  // Two numbers of at most 32 bits take at most 66 bits.
  const std::vector<uint8_t> rbsp = UnitPayload(unit, size, 9);
  size_t bit = 0;
  const auto next = [&]() { return bit < rbsp.size() * 8 ? (rbsp[bit / 8] >> (7 - bit % 8)) & 1 : -1; };
  const auto number = [&](uint32_t& value) {
    int zeros = 0, b;
    while ((b = next()) == 0 && zeros < 32) ++bit, ++zeros;
    if (b != 1) return false;
    ++bit;
    uint64_t v = 1;
    for (int i = 0; i < zeros; ++i, ++bit) {
      if ((b = next()) < 0) return false;
      v = v << 1 | uint64_t(b);
    }
    value = uint32_t(v - 1);
    return true;
  };
  uint32_t firstMacroblock = 0, type = 0;
  return number(firstMacroblock) && number(type) && (type % 5 == 2 || type % 5 == 4);
}

TH264Start H264StartOf(const uint8_t* data, int size) {
  if (!data || size <= 0) return kNoStart;
  const size_t n = size_t(size);
  bool recoveryPoint = false;
  // Units begin after a start code (00 00 01) and end at the next one or the packet's end; the
  // first slice tells the picture's kind.
  size_t unit = 0;
  for (size_t i = 0; i + 3 <= n; ++i) {
    const bool startCode = data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1;
    if (!startCode && i + 3 < n) continue;
    const size_t end = startCode ? i : n;
    if (unit > 0 && end > unit) {
      const int type = data[unit] & 0x1F;
      if (type == 5) return kIntraStart;
      if (type == 6 && HasRecoveryPoint(data + unit + 1, end - unit - 1)) recoveryPoint = true;
      if (type == 1) {
        if (!recoveryPoint) return kNoStart;
        return IsIntraSlice(data + unit + 1, end - unit - 1) ? kIntraStart : kRecoveryPoint;
      }
    }
    if (startCode) {
      unit = i + 3;
      i += 2;
    }
  }
  return kNoStart;
}

// The libraries' messages go nowhere: a damaged file is an outcome, told through the result.
void QuietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct TIODeleter {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);  // the demuxer may have replaced the buffer given to it
    avio_context_free(&io);
  }
};
struct TFormatDeleter {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct TCodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TPacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TFrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TScalerDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;

bool IsFullRangeFormat(AVPixelFormat f) {
  return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P ||
         f == AV_PIX_FMT_YUVJ440P || f == AV_PIX_FMT_YUVJ411P;
}

}  // namespace

namespace {
int AdmittedBuffer(AVCodecContext* codec, AVFrame* frame, int flags);
}  // namespace

struct TRVAviDecoder::TImpl {
  // Declared in the order they are made: the demuxer goes before the reader it reads through.
  TSource source;
  std::unique_ptr<AVIOContext, TIODeleter> io;
  std::unique_ptr<AVFormatContext, TFormatDeleter> format;
  std::unique_ptr<AVCodecContext, TCodecDeleter> codec;
  std::unique_ptr<AVPacket, TPacketDeleter> packet;
  std::unique_ptr<SwsContext, TScalerDeleter> scaler;
  AVStream* video = nullptr;
  int64_t maxPixels = 0;
  // The least size the caller needs of the frames, and the levels of reduction the decoder was
  // opened with (each halves the sides, rounding up).
  int32_t needWidth = 0, needHeight = 0;
  int lowres = 0;
  // The load of the frame being decoded: every picture the decoder makes (the frame's and those it
  // rests on) is admitted by its size policy before the decoder's buffer for it is allocated.
  TRVProgressRec* load = nullptr;

  // The stream's chunks, the ids their headers carry, the chunks of key frames (by the index, or
  // every chunk of a codec whose pictures are all key pictures) and the stream's colour table
  // (none for decoders of pictures of more than 8 bits).
  const std::vector<TRVAviChunk>* chunks = nullptr;
  uint32_t chunkIds[2] = {0, 0};
  std::vector<int64_t> keys;
  TRVAviPalette* palette = nullptr;
  // The chunk read next, whether the decoding stopped at a damaged chunk (the pictures after it
  // rest on what it held), and whether the chunk the last seek was for proved no key frame (its
  // picture came out as no key picture, or an H.264 chunk holds neither an IDR picture nor a
  // recovery point): the index then calls chunks key frames that are none.
  int64_t nextChunk = 0;
  // The palette changes made in the table the decoder was given last; -1: none given since the
  // last seek.
  int64_t paletteSent = -1;
  bool damaged = false;
  // Whether the decoding since the last seek met the file's end: a chunk it cuts, or the end of a
  // stream it cut off. A frame that fails then is cut short.
  bool cut = false;
  bool falseKey = false;
  // Whether the file's end cut the stream off: its last chunk is no end of the stream.
  bool streamCut = false;

  // What a picture out of the decoder is worth. Until the first key picture has come out after a
  // seek, the pictures may refer to pictures the decoder never saw (the ones before the chunk it
  // started at, or a chunk the index calls a key frame that is none): they are guesses. A picture
  // the decoder marks as damaged is broken. Neither is shown.
  enum TWorth { kSound, kGuess, kBroken };

  // The decoder's progress since the last seek: the frame that came out last at or before the
  // asked one (`current`), a frame that came out beyond it (`ahead`), what each is worth, the
  // number of the last frame out, the chunk numbers of the first and the last packet sent and
  // the empty chunks between the packets sent, and whether a key picture has come out. A frame's
  // number is the chunk number of the packet whose decoding gave it out, less the frames the
  // decoder holds back for reordering and the stream's start delay; a dropped frame (no packet, a
  // gap in the chunk numbers) leaves the frame before it standing.
  TFramePtr current, ahead;
  TWorth currentWorth = kGuess, aheadWorth = kGuess;
  int64_t currentIndex = -1, aheadIndex = -1, lastIndex = -1, lastSent = -1, drainFrom = 0;
  int64_t firstSent = -1, emptySent = 0;
  // The key frame the last seek was for and the frame decoded for; whether a decoder that recovers
  // on its own has met an IDR picture or a recovery point since (the first one is where it
  // recovers), and the chunk of a recovery point it met too near where the seek left it, which
  // decoding must start before.
  int64_t seekKey = 0, asked = 0;
  bool startMet = false;
  int64_t nearRecovery = -1;
  bool haveCurrent = false, haveAhead = false;
  bool keySeen = false;
  bool draining = false;
  bool positioned = false;
  // Whether the decoder has given out every picture of the stream up to its end, the last one
  // standing in `current`: the frames after it show it.
  bool streamEnded = false, ended = false;

  // When told to finish, the decoder gives out every picture it holds at once, into `held`
  // (`heldEnd` is what it said after the last one): they are the last of the packets sent, and
  // are numbered on from the last picture out. That holds only when they are as many as the
  // numbers left up to the last packet's; when the decoder left some out (a picture that refers
  // to pictures it never saw), which of them are missing is not known, and the held pictures are
  // all guesses (`heldWhole` false).
  std::deque<TFramePtr> held;
  int heldEnd = AVERROR_EOF;
  bool heldWhole = true;

  // The packets the last decoding through a seek sent (the search further back included): what a
  // seek is seen to cost. Decoding on from where the decoder stands instead is chosen when it
  // costs no more, also when the index promises a key frame on the way, which may be none.
  int64_t seekCost = 0;
  // The packets sent since the decoder was opened.
  int64_t packetsSent = 0;

  // Whether the codec may store pictures out of the order they show: then pictures stored after
  // a key frame may show before it and refer to the pictures before it (open GOPs).
  bool reorders = false;
  // Whether every picture of the codec is a key picture (MJPEG, PNG, raw pixels).
  bool intraOnly = false;

  // Pictures out beyond `ahead`, in order, each numbered and worth what it was when it came out:
  // taken out early, to learn whether the picture asked for rests on a broken one (Settle).
  struct TOut {
    TFramePtr frame;
    int64_t index;
    TWorth worth;
  };
  std::deque<TOut> later;
  // Since the last seek, by the chunks that held them (the decoder takes them in the chunks'
  // order): the pictures whose packets the decoder took and which have not come out, the broken
  // pictures that others may be predicted from, and the key pictures out after one of those. A
  // picture rests on a broken one when one lies before it with no key picture between.
  std::set<int64_t> pending;
  std::vector<int64_t> brokenRefs;
  // The key pictures: their chunks and frame numbers (a picture stored after a key picture but
  // shown before it, in an open GOP, still rests on the pictures before the key picture).
  std::vector<std::pair<int64_t, int64_t>> keyChunks;
  // The chunk whose packet the decoder refused since the last seek (-1: none): its picture is
  // lost, and the pictures after it may rest on it.
  int64_t refusedChunk = -1;
  // Whether the decoder gives out only pictures it has recovered: from an IDR picture or from a
  // recovery point (pictures coded with intra refresh have no other), and never those that rest
  // on pictures it did not see. Every picture it gives out is then as sound as a key picture.
  bool recovers = false;

  // Empty chunks at the stream's start that stand for pictures the encoder held back (an encoder
  // that stores B-frames packed with the frame before them leaves such chunks behind its first
  // frame): they are no dropped frames, and the pictures count on as if they were not there.
  // Measured once, when the first frame is asked for.
  int64_t startDelay = 0;
  bool startDelayKnown = false;

  // The converter and what it was made for.
  int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1, scalerSpace = -1, scalerRange = -1;
  std::unique_ptr<uint8_t[]> rows;
  int64_t rowsSize = 0;

  enum TRun { kFound, kPast, kFailed };

  bool OpenDemuxer();
  bool OpenCodec(int32_t streamNumber);
  void FindKeys(bool intraOnly);
  bool ReadChunk(int64_t number);
  int64_t AttachPalette(int64_t number);
  int64_t KeyFrameAtOrBefore(int64_t frame);
  bool EmptyChunksNearStart();
  void MeasureStartDelay();
  int64_t Delay() const { return codec->has_b_frames + startDelay; }
  void Seek(int64_t frame, int64_t before = 0);
  int64_t RecoveryMargin() const;
  TRun RunFrom(int64_t key, int64_t frame);
  bool SendNextPacket(int64_t last, int64_t& budget);
  bool Drain();
  int Receive();
  int64_t NumberOf(const AVFrame& f);
  bool ReadPictureChunk(const AVFrame& f);
  bool IsKeyPicture(const AVFrame& f);
  bool MayBeReference(const AVFrame& f);
  TWorth WorthOf(const AVFrame& f);
  bool RestsOnBroken(int64_t chunk, int64_t index) const;
  bool PullLater(int64_t last, int64_t& budget);
  void Settle(int64_t last, int64_t& budget);
  TRun Judged(int64_t last, int64_t& budget);
  void Refused(int64_t chunk);
  void TakeOut();
  TRun Outcome() const;
  TRun Run(int64_t frame);
  bool Decode(int64_t frame);
  bool Search(int64_t frame, int64_t lastKey);
  bool MakeScaler(const AVFrame& f);
  bool Convert(const AVFrame& f, TRVBitmap& bitmap);
};

bool TRVAviDecoder::TImpl::OpenDemuxer() {
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
  if (!buffer) return false;
  io.reset(avio_alloc_context(buffer, kIOBufferSize, 0, &source, ReadSource, nullptr, SeekSource));
  if (!io) {
    av_free(buffer);
    return false;
  }
  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) return false;
  ctx->pb = io.get();
  ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  ctx->max_streams = kMaxStreams;
  // The AVI demuxer and no other: the content was never probed, and must not be.
  ctx->format_whitelist = av_strdup("avi");
  const AVInputFormat* avi = av_find_input_format("avi");
  if (!ctx->format_whitelist || !avi) {
    avformat_free_context(ctx);
    return false;
  }
  if (avformat_open_input(&ctx, "", avi, nullptr) < 0) return false;  // it frees ctx then
  format.reset(ctx);
  return true;
}

bool TRVAviDecoder::TImpl::OpenCodec(int32_t streamNumber) {
  const unsigned count = format->nb_streams;
  if (streamNumber >= 0 && unsigned(streamNumber) < count &&
      format->streams[streamNumber]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
    video = format->streams[streamNumber];
  for (unsigned i = 0; i < count && !video; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = format->streams[i];
  if (!video) return false;
  for (unsigned i = 0; i < count; ++i)
    format->streams[i]->discard = format->streams[i] == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVCodecParameters& par = *video->codecpar;
  if (par.width < 0 || par.height < 0 || int64_t(par.width) * par.height > maxPixels) return false;
  const AVCodec* decoder = avcodec_find_decoder(par.codec_id);
  if (!decoder || decoder->type != AVMEDIA_TYPE_VIDEO) return false;
  codec.reset(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), &par) < 0) return false;
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par.codec_id);
  intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
  // Frames the decoder makes (and allocates) are bounded as the file's header is.
  codec->max_pixels = maxPixels;
  codec->opaque = this;
  codec->get_buffer2 = AdmittedBuffer;
  codec->thread_count = 1;
  codec->pkt_timebase = video->time_base;
  // As many levels of reduction as the decoder has and the caller's least size allows.
  const auto reduced = [](int64_t side, int levels) { return (side + (int64_t(1) << levels) - 1) >> levels; };
  if (needWidth > 0 && needHeight > 0)
    while (lowres < decoder->max_lowres && reduced(par.width, lowres + 1) >= needWidth &&
           reduced(par.height, lowres + 1) >= needHeight)
      ++lowres;
  codec->lowres = lowres;
  // A decoder of pictures that each stand alone refuses the packet of a damaged one (an MJPEG
  // picture whose data end before its blocks are done, which it would fill in and tell of only
  // in its log), rather than giving it out: no other picture rests on it. Decoders of predicted
  // pictures keep going past damage, marking the pictures it touches (WorthOf).
  if (intraOnly) codec->err_recognition |= AV_EF_EXPLODE;
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;
  reorders = !descriptor || (descriptor->props & AV_CODEC_PROP_REORDER) != 0;
  recovers = par.codec_id == AV_CODEC_ID_H264;
  // Palettes go to decoders of pictures of 8 bits and less only.
  if (par.bits_per_coded_sample > 8 || palette->Empty()) palette = nullptr;
  FindKeys(intraOnly);
  packet.reset(av_packet_alloc());
  current.reset(av_frame_alloc());
  ahead.reset(av_frame_alloc());
  return packet && current && ahead;
}

// The chunks decoding may start at: those the index calls key frames, or with a codec whose
// pictures are all key pictures every chunk; empty chunks (dropped frames) never.
void TRVAviDecoder::TImpl::FindKeys(bool intraOnly) {
  keys.clear();
  for (size_t i = 0; i < chunks->size(); ++i)
    if ((*chunks)[i].size > 0 && (intraOnly || (*chunks)[i].key)) keys.push_back(int64_t(i));
}

// The last key frame at or before `frame`; 0 when the index names none (a file without one is
// read from its start, or on from where the decoder stands). H.264 chunks the index calls key
// frames are taken only when they hold an IDR picture or a recovery point (some files call every
// chunk a key frame, and a decoder started at another chunk recovers only at the next real one);
// when none of the kMaxKeyChecks key frames before the frame does, from the start.
int64_t TRVAviDecoder::TImpl::KeyFrameAtOrBefore(int64_t frame) {
  auto after = std::upper_bound(keys.begin(), keys.end(), frame);
  for (int checks = 0; after != keys.begin(); --after, ++checks) {
    const int64_t key = *(after - 1);
    if (!recovers || key == 0) return key;
    if (checks >= kMaxKeyChecks) break;
    if (ReadChunk(key) && H264StartOf(packet->data, packet->size) != kNoStart) return key;
  }
  return 0;
}

// Whether there are empty chunks among the stream's first chunks: only then can the stream have
// a start delay.
bool TRVAviDecoder::TImpl::EmptyChunksNearStart() {
  const size_t count = std::min(chunks->size(), size_t(kMaxLookahead + 1));
  for (size_t i = 0; i < count; ++i)
    if ((*chunks)[i].size == 0) return true;
  return false;
}

// Reads chunk `number` into the packet: false when its header is not the stream's chunk of the
// size found for it, or its data runs past the file's end.
bool TRVAviDecoder::TImpl::ReadChunk(int64_t number) {
  const TRVAviChunk& c = (*chunks)[size_t(number)];
  if (c.damaged || c.offset < 8 || c.offset > source.size || int64_t(c.size) > source.size - c.offset)
    return false;
  av_packet_unref(packet.get());
  try {
    uint8_t h[8];
    source.stream->SetPosition(c.offset - 8);
    if (source.stream->Read(h, 8) != 8) return false;
    const uint32_t id = uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24;
    const uint32_t size = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
    if ((id != chunkIds[0] && id != chunkIds[1]) || size != c.size || c.size > uint32_t(INT32_MAX))
      return false;
    if (av_new_packet(packet.get(), int(c.size)) < 0) throw std::bad_alloc();
    if (source.stream->Read(packet->data, c.size) != int64_t(c.size)) return false;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
  packet->stream_index = video->index;
  packet->dts = packet->pts = number;
  packet->pos = c.offset - 8;
  if (c.key) packet->flags |= AV_PKT_FLAG_KEY;
  return true;
}

// Gives the packet of chunk `number` the colour table in force at its chunk, when the decoder has
// another one or none since the last seek: a palette change applies from its place in the stream
// on, also to a picture decoded first after a seek. Returns the changes made in that table.
int64_t TRVAviDecoder::TImpl::AttachPalette(int64_t number) {
  if (!palette) return -1;
  const int64_t changes = int64_t(palette->ChangesBefore((*chunks)[size_t(number)].offset));
  if (changes == paletteSent) return changes;
  const std::vector<uint32_t>& table = palette->Table(size_t(changes));
  uint8_t* side = av_packet_new_side_data(packet.get(), AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
  if (!side) throw std::bad_alloc();
  std::memset(side, 0, AVPALETTE_SIZE);
  for (size_t i = 0; i < table.size() && i < AVPALETTE_COUNT; ++i) {
    const uint32_t argb = table[i] | 0xFF000000u;
    std::memcpy(side + 4 * i, &argb, 4);
  }
  return changes;
}

// Decodes from the stream's start until the first picture comes out: the empty chunks sent
// before it, as far as the decoder's reordering does not explain how late it came, are the start
// delay. The decoder stays there, with the first picture numbered.
void TRVAviDecoder::TImpl::MeasureStartDelay() {
  startDelayKnown = true;
  // A decoder that recovers on its own learns the stream's parameters there too, which the
  // pictures in front of a key frame need when it is started before one.
  if (!(recovers || EmptyChunksNearStart())) return;
  Seek(0);
  int64_t budget = kMaxLookahead;
  asked = kMaxLookahead;
  for (;;) {
    const int received = Receive();
    if (received == 0) {
      if (ahead->pkt_dts != AV_NOPTS_VALUE && firstSent >= 0)
        startDelay = std::clamp<int64_t>(ahead->pkt_dts - codec->has_b_frames - firstSent, 0, emptySent);
      TakeOut();
      return;
    }
    if (received == AVERROR(EAGAIN) && !draining && SendNextPacket(kMaxLookahead, budget)) continue;
    positioned = false;
    return;
  }
}

void TRVAviDecoder::TImpl::Seek(int64_t frame, int64_t before) {
  avcodec_flush_buffers(codec.get());
  av_frame_unref(current.get());
  av_frame_unref(ahead.get());
  haveCurrent = haveAhead = keySeen = false;
  currentIndex = aheadIndex = lastIndex = lastSent = firstSent = -1;
  emptySent = 0;
  draining = false;
  streamEnded = ended = false;
  held.clear();
  heldWhole = true;
  startMet = false;
  nearRecovery = -1;
  damaged = cut = falseKey = false;
  later.clear();
  pending.clear();
  brokenRefs.clear();
  keyChunks.clear();
  refusedChunk = -1;
  seekKey = frame;
  nextChunk = std::clamp<int64_t>(frame - before, 0, int64_t(chunks->size()));
  paletteSent = -1;
  positioned = true;
}

// The chunks a decoder that recovers on its own is started before a recovery point: a recovery
// point's picture may name pictures before it (the part of it not yet refreshed refers to them),
// and a decoder that does not have them drops the picture whole, refreshed part and all, so that
// the pictures it calls recovered are not. These chunks give it pictures by those names
// (unrecovered, never shown): as many reference pictures as the stream keeps, each with the
// pictures it may hold back for reordering.
int64_t TRVAviDecoder::TImpl::RecoveryMargin() const {
  const int64_t margin = int64_t(std::max(codec->refs, 1)) * (std::max(codec->has_b_frames, 0) + 1);
  return std::min(margin, kMaxLookahead);
}

// Seeks to key frame `key` and decodes on until frame `frame` is out, as Run. A decoder that
// recovers on its own and meets its first recovery point too near where it started (a chunk the
// index calls a key frame, or one before the real key frame a file's lying index led to) starts
// again far enough before it.
TRVAviDecoder::TImpl::TRun TRVAviDecoder::TImpl::RunFrom(int64_t key, int64_t frame) {
  Seek(key);
  TRun run = Run(frame);
  // Each start lies before the one before it.
  for (int restarts = 0; run == kPast && nearRecovery >= 0 && restarts < kMaxRestarts; ++restarts) {
    Seek(nearRecovery, RecoveryMargin());
    run = Run(frame);
  }
  return run;
}

// Reads the next packet of the video stream and sends it. At the end of the stream, or at a
// packet beyond `last` (frames up to `last` need none of those), the decoder is told to give
// out what it holds instead. False when the decoder refuses a packet, or when more than
// `budget` packets are needed.
bool TRVAviDecoder::TImpl::SendNextPacket(int64_t last, int64_t& budget) {
  for (;;) {
    if (nextChunk >= int64_t(chunks->size())) {
      streamEnded = true;
      // A stream the file's end cut off ends as at a damaged chunk: the chunks lost may hold
      // pictures that show before those the decoder holds.
      if (streamCut) damaged = cut = true;
      return Drain();
    }
    // A packet's number is its chunk's; empty chunks (dropped frames) are no packets.
    const int64_t number = nextChunk;
    if ((*chunks)[size_t(number)].size == 0) {
      ++nextChunk;
      continue;
    }
    // Packets come in chunk order: no frame up to `last` follows.
    if (number > last) return Drain();
    if (--budget < 0) return false;
    // The pictures after a damaged chunk may rest on it: the decoding stops there, giving out the
    // pictures of the chunks before it.
    if (!ReadChunk(number)) {
      const TRVAviChunk& c = (*chunks)[size_t(number)];
      damaged = true;
      cut = c.offset > source.size || int64_t(c.size) > source.size - c.offset;
      return Drain();
    }
    ++nextChunk;
    // A decoder that recovers on its own gives out the pictures from where it recovers on, in the
    // order they show, each at most kMaxReorder packets after its own: when none has come out by
    // then, none at or before the frame asked for will.
    if (recovers && !keySeen && number > asked + Delay() + kMaxReorder) {
      av_packet_unref(packet.get());
      return false;
    }
    if (recovers && !keySeen && !startMet) {
      const TH264Start start = H264StartOf(packet->data, packet->size);
      startMet = start != kNoStart;
      if (number == seekKey && start == kNoStart && seekKey > 0) {
        falseKey = true;
        av_packet_unref(packet.get());
        return false;
      }
      const int64_t from = firstSent >= 0 ? firstSent : number;
      if (start == kRecoveryPoint && from > 0 && number - from < RecoveryMargin()) {
        nearRecovery = number;
        av_packet_unref(packet.get());
        return false;
      }
    }
    const int64_t paletteChanges = AttachPalette(number);
    const int sent = avcodec_send_packet(codec.get(), packet.get());
    if (sent >= 0) {
      paletteSent = paletteChanges;
      pending.insert(number);
    }
    ++packetsSent;
    ++counting::AviPacketsDecoded;
    av_packet_unref(packet.get());
    // The packets before the key frame a seek was for only set the decoder up; it may refuse them
    // (they may rest on what the stream set up before them).
    if (sent < 0 && number >= seekKey) {
      // Before its first key picture the decoder may lack what the stream set up before (a
      // chunk the index calls a key frame may be none): only after it is a refusal damage.
      if (keySeen) Refused(number);
      return false;
    }
    if (firstSent < 0) firstSent = number;
    if (lastSent >= 0 && number > lastSent + 1) emptySent += number - lastSent - 1;
    lastSent = number;
    if (sent >= 0) return true;
  }
}

bool TRVAviDecoder::TImpl::Drain() {
  draining = true;
  drainFrom = lastSent + 1 - Delay();
  if (avcodec_send_packet(codec.get(), nullptr) < 0) return false;
  for (;;) {
    TFramePtr f(av_frame_alloc());
    if (!f) throw std::bad_alloc();
    heldEnd = avcodec_receive_frame(codec.get(), f.get());
    if (heldEnd != 0) break;
    if (held.size() >= kMaxHeldPictures) {
      heldEnd = AVERROR_INVALIDDATA;
      break;
    }
    held.push_back(std::move(f));
  }
  // The numbers left: from the one after the last picture out (or where the held pictures start
  // by the decoder's delay) to that of the last packet sent.
  const int64_t first = std::max(lastIndex + 1, drainFrom);
  heldWhole = int64_t(held.size()) == lastSent - startDelay - first + 1;
  // Before a damaged chunk, the chunks after it may hold pictures that show before those held
  // (B-frames stored after the picture they precede): where the held ones stand is not known.
  if (damaged && reorders) heldWhole = false;
  return true;
}

// The next picture out of the decoder into `ahead`: what avcodec_receive_frame says, or once the
// decoder is told to finish, the next picture it held; a picture taken out early comes in
// numbered (haveAhead set).
int TRVAviDecoder::TImpl::Receive() {
  // Pictures taken out early come first, numbered already.
  if (!later.empty()) {
    std::swap(ahead, later.front().frame);
    aheadIndex = later.front().index;
    aheadWorth = later.front().worth;
    haveAhead = true;
    later.pop_front();
    return 0;
  }
  if (!draining) return avcodec_receive_frame(codec.get(), ahead.get());
  if (held.empty()) return heldEnd;
  std::swap(ahead, held.front());
  held.pop_front();
  return 0;
}

int64_t TRVAviDecoder::TImpl::NumberOf(const AVFrame& f) {
  int64_t number = lastIndex + 1;
  if (f.pkt_dts != AV_NOPTS_VALUE) {
    number = f.pkt_dts - Delay();
  } else if (draining) {
    // What the decoder gives out when told to finish has no packet: the frames it held back,
    // the last ones sent.
    number = std::max(number, drainFrom);
  }
  if (number <= lastIndex) number = lastIndex + 1;
  lastIndex = number;
  return number;
}

// Reads the chunk that held a picture into the packet: the packet's number, which the picture
// keeps as its time stamp (pkt_dts is that of the packet on which it came out); false when the
// picture tells none, or the chunk cannot be read.
bool TRVAviDecoder::TImpl::ReadPictureChunk(const AVFrame& f) {
  return f.pts != AV_NOPTS_VALUE && f.pts >= 0 && f.pts < int64_t(chunks->size()) && ReadChunk(f.pts);
}

// Whether a picture rests on no picture before it: every picture of an intra-only codec; an
// H.264 picture whose chunk holds an IDR picture, or a recovery point on an intra picture (the
// chunks of intra refresh, a recovery point on a predicted picture, still rest on the pictures
// before them); any other codec's intra picture.
bool TRVAviDecoder::TImpl::IsKeyPicture(const AVFrame& f) {
  if (intraOnly) return true;
  if (recovers && ReadPictureChunk(f)) {
    const bool key = H264StartOf(packet->data, packet->size) == kIntraStart;
    av_packet_unref(packet.get());
    return key;
  }
  return f.key_frame || f.pict_type == AV_PICTURE_TYPE_I;
}

// Whether other pictures may be predicted from a picture: none of an intra-only codec, nor a
// B-picture, unless it is one of H.264, whose slices say whether it is a reference (nal_ref_idc,
// bits 5 and 6 of a slice unit's first byte); every other picture may be.
bool TRVAviDecoder::TImpl::MayBeReference(const AVFrame& f) {
  if (intraOnly) return false;
  if (f.pict_type != AV_PICTURE_TYPE_B) return true;
  if (!recovers) return false;
  if (!ReadPictureChunk(f)) return true;
  bool reference = true;
  const uint8_t* d = packet->data;
  for (int i = 0; i + 3 < packet->size; ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      const int type = d[i + 3] & 0x1F;
      if (type == 1 || type == 5) {
        reference = (d[i + 3] & 0x60) != 0;
        break;
      }
    }
  av_packet_unref(packet.get());
  return reference;
}

// The chunk that held a picture: its time stamp, else the packet it came out on.
int64_t ChunkOf(const AVFrame& f) { return f.pts != AV_NOPTS_VALUE ? f.pts : f.pkt_dts; }

TRVAviDecoder::TImpl::TWorth TRVAviDecoder::TImpl::WorthOf(const AVFrame& f) {
  const int64_t chunk = ChunkOf(f);
  pending.erase(chunk);
  if (!keySeen) {
    // A decoder that tells no picture type leaves the index's word on the key frame standing.
    if (!recovers && !f.key_frame && f.pict_type != AV_PICTURE_TYPE_I && f.pict_type != AV_PICTURE_TYPE_NONE)
      return kGuess;
    keySeen = true;
  }
  // A picture the decoder marks as damaged is broken, and so are the pictures predicted from it
  // (RestsOnBroken): decoders conceal the damage in them without a word.
  if ((f.flags & AV_FRAME_FLAG_CORRUPT) || f.decode_error_flags) {
    if (MayBeReference(f)) brokenRefs.push_back(chunk);
    return kBroken;
  }
  if (!brokenRefs.empty() && IsKeyPicture(f)) keyChunks.emplace_back(chunk, lastIndex);
  return draining && !heldWhole ? kGuess : kSound;
}

// Whether the picture of chunk `chunk`, shown as frame `index`, rests on a broken picture: one
// the decoder took before it, with no key picture taken between them that shows at or before it.
bool TRVAviDecoder::TImpl::RestsOnBroken(int64_t chunk, int64_t index) const {
  for (const int64_t broken : brokenRefs) {
    if (broken >= chunk) continue;
    const bool keyBetween = std::any_of(keyChunks.begin(), keyChunks.end(), [&](const auto& key) {
      return key.first > broken && key.first <= chunk && key.second <= index;
    });
    if (!keyBetween) return true;
  }
  return false;
}

// Takes the decoder's next picture out, numbered and judged, behind those taken out before;
// false when it gives none without packets beyond `last` or `budget`.
bool TRVAviDecoder::TImpl::PullLater(int64_t last, int64_t& budget) {
  TFramePtr f(av_frame_alloc());
  if (!f) throw std::bad_alloc();
  for (;;) {
    int received = 0;
    if (draining) {
      if (held.empty()) return false;
      std::swap(f, held.front());
      held.pop_front();
    } else {
      received = avcodec_receive_frame(codec.get(), f.get());
    }
    if (received == 0) {
      const int64_t index = NumberOf(*f);
      const TWorth worth = WorthOf(*f);
      later.push_back({std::move(f), index, worth});
      return true;
    }
    if (received == AVERROR_EOF) return false;
    // A picture the decoder refuses (the packet it took last), or a packet it does not take: the
    // decoding goes no further from here, and is started again for the next frame asked for.
    if (received != AVERROR(EAGAIN) && keySeen) Refused(lastSent);
    if (received != AVERROR(EAGAIN) || draining || !SendNextPacket(last, budget)) {
      if (!draining) positioned = false;
      return false;
    }
  }
}

// A picture is worth what it rests on, and the pictures it may be predicted from can come out
// after it: a B-picture shows before the picture after it that it is predicted from, which the
// decoder took first. Before the current picture is judged, the pictures the decoder took before
// it and still holds are taken out, up to as many as it holds back for reordering.
void TRVAviDecoder::TImpl::Settle(int64_t last, int64_t& budget) {
  const int64_t chunk = ChunkOf(*current);
  const auto earlier = [&] {
    const auto p = pending.lower_bound(chunk - kMaxReorder);
    return p != pending.end() && *p < chunk;
  };
  for (int pulls = 0; pulls <= std::max(codec->has_b_frames, 0) && earlier(); ++pulls)
    if (!PullLater(last, budget)) break;
  // Pictures the decoder left out never come: they are no longer waited for.
  pending.erase(pending.begin(), pending.lower_bound(chunk - kMaxReorder));
}

// The decoder refused the packet of chunk `chunk` (it gives no picture of it): the decoding stops
// there as at a damaged chunk, and the pictures after it may rest on the lost one.
void TRVAviDecoder::TImpl::Refused(int64_t chunk) {
  refusedChunk = chunk;
  brokenRefs.push_back(chunk);
  damaged = true;
}

// The outcome of the frame standing in `current`, once it is known what it rests on.
TRVAviDecoder::TImpl::TRun TRVAviDecoder::TImpl::Judged(int64_t last, int64_t& budget) {
  if (haveCurrent && currentWorth == kSound && !intraOnly) {
    Settle(last, budget);
    const int64_t chunk = ChunkOf(*current);
    // After a picture the decoder refused, the pictures out are numbered by the packets they came
    // out on, one too high: a frame that only the picture before it stands for is no dropped frame.
    if (RestsOnBroken(chunk, currentIndex) ||
        (refusedChunk >= 0 && (refusedChunk < chunk || currentIndex != asked)))
      currentWorth = kBroken;
  }
  return Outcome();
}

// Numbers the picture just received into `ahead`.
void TRVAviDecoder::TImpl::TakeOut() {
  const bool first = lastIndex < 0;
  aheadIndex = NumberOf(*ahead);
  aheadWorth = WorthOf(*ahead);
  haveAhead = true;
  // The first picture out after the seek is no key picture: the chunk the seek was for is no key
  // frame (a decoder started at a key frame gives out its picture first, or pictures that show
  // before it and rest on pictures before it, which it leaves out; a decoder that gives those out
  // only sends the decoding to the stream's start).
  if (first && aheadWorth == kGuess && seekKey > 0) falseKey = true;
}

// What the frame standing in `current` gives for a frame at or after it.
TRVAviDecoder::TImpl::TRun TRVAviDecoder::TImpl::Outcome() const {
  if (!haveCurrent || currentWorth == kGuess) return kPast;
  return currentWorth == kSound ? kFound : kFailed;
}

// Decodes on until frame `frame` is out: kFound with it (or the frame before a dropped one) in
// `current`; kPast when no frame out so far lies at or before it, or only guesses do, or the
// decoder fails before its first key picture, so that decoding must start further back; kFailed
// on a damaged stream or picture.
TRVAviDecoder::TImpl::TRun TRVAviDecoder::TImpl::Run(int64_t frame) {
  // Packets are numbered by their chunks, so frames up to this one need at most this many.
  const int64_t last = frame + startDelay + kMaxLookahead;
  asked = frame;
  int64_t budget = last + 1;
  for (;;) {
    if (haveAhead) {
      if (aheadIndex > frame) return Judged(last, budget);
      std::swap(current, ahead);
      currentIndex = aheadIndex;
      currentWorth = aheadWorth;
      haveCurrent = true;
      haveAhead = false;
    }
    if (haveCurrent && currentIndex == frame) return Judged(last, budget);
    const int received = Receive();
    if (received == 0) {
      if (!haveAhead) TakeOut();
      // Decoding on from a chunk that is no key frame gives guesses up to the next real one:
      // the start is looked for elsewhere.
      if (falseKey) {
        positioned = false;
        return kPast;
      }
      continue;
    }
    if (received == AVERROR(EAGAIN) && !draining && SendNextPacket(last, budget)) continue;
    positioned = false;
    if (falseKey) return kPast;
    if (received != AVERROR(EAGAIN) && received != AVERROR_EOF && keySeen) Refused(lastSent);
    // The frames whose pictures come after a damaged chunk fail.
    if (received == AVERROR_EOF && damaged)
      return haveCurrent && currentIndex == frame && Judged(last, budget) == kFound ? kFound : kFailed;
    // At the end of the stream, chunks after the last packet are dropped frames; unless the
    // decoder left out pictures it held, of which the frame may be one.
    if (received == AVERROR_EOF) {
      ended = streamEnded && heldWhole;
      return heldWhole ? Judged(last, budget) : kPast;
    }
    // Before its first key picture the decoder may lack what the stream set up before the chunk
    // it started at (a chunk the index calls a key frame may be none), and refuse the packets.
    return keySeen ? kFailed : kPast;
  }
}

bool TRVAviDecoder::TImpl::Decode(int64_t frame) {
  if (!startDelayKnown) MeasureStartDelay();
  // The key frame's chunk lies later than its picture's number by the start delay.
  const int64_t lastKey = KeyFrameAtOrBefore(frame + startDelay);
  // The frames after the last picture of the stream show it.
  if (ended && haveCurrent && !haveAhead && later.empty() && frame > currentIndex) {
    const TRun run = Outcome();
    if (run != kPast) return run == kFound;
  }
  // Decoding on from where the decoder stands (past a key picture) is never longer than from the
  // key frame once the key frame's packet is in, and no longer than a seek is seen to cost when
  // the frame's packets are that near (the frame after the last one always is): an index that
  // calls every chunk a key frame, or a file without one, would have each frame played in order
  // decoded again from the real key frame before it.
  const int64_t standing = haveCurrent ? currentIndex : haveAhead ? aheadIndex : -1;
  if (positioned && keySeen && standing >= 0 && standing <= frame &&
      (lastKey <= lastSent || frame + Delay() - lastSent <= std::max<int64_t>(seekCost, 1))) {
    const TRun run = Run(frame);
    if (run != kPast) return run == kFound;
  }
  const int64_t before = packetsSent;
  const bool found = Search(frame, lastKey);
  seekCost = packetsSent - before;
  return found;
}

// Decodes frame `frame` from the last key frame at or before it, `lastKey`, from the one before
// that, or from the stream's start, never costing much more than decoding from the start would:
// a try that fails costs the pictures up to the frame, and each further try decodes them again.
bool TRVAviDecoder::TImpl::Search(int64_t frame, int64_t lastKey) {
  // The packets decoding from chunk `start` sends up to the frame's, at least.
  const auto cost = [&](int64_t start) {
    return std::max<int64_t>(frame + startDelay + Delay() + 1 - start, 1);
  };
  TRun run = kPast;
  int64_t key = lastKey;
  // With codecs that may store pictures out of their order, pictures stored after the key frame
  // may show before it, or after it and still refer to pictures before it. Decoded from the key
  // frame, a decoder gives such pictures out broken or leaves them out (and a frame left out would
  // show a neighbour), but never as sound pictures: a frame that comes out itself is right, and
  // for any other the decoding starts at the key frame before, so that those pictures are there.
  // A decoder that recovers on its own gives out no picture before it has recovered, a refresh
  // after a recovery point: from the recovery point before, the frame comes out. The key frame is
  // tried first only when that try and the next, which starts at the key frame before or at the
  // stream's start, whichever costs less, cost no more than decoding from the start.
  const auto worst = [&](int64_t start) {
    return start > 0 && recovers ? cost(start) + RecoveryMargin() + kMaxReorder : cost(start);
  };
  bool lastTried = false;
  if ((reorders || recovers) && lastKey > 0) {
    const int64_t before = KeyFrameAtOrBefore(lastKey - 1);
    const int64_t next = worst(before) < cost(0) ? before : 0;
    if (worst(lastKey) + worst(next) <= cost(0)) {
      lastTried = true;
      run = RunFrom(lastKey, frame);
      if (run == kFound && (currentIndex == frame || !reorders)) return true;
      if (damaged || (!reorders && run == kFailed)) return false;
    }
    key = falseKey ? 0 : next;
  }
  // When no frame out lies at or before the one asked for, or only guesses do (the frame shows
  // before the key frame, or the index's key frame is none), the frame is decoded from the
  // stream's start; the decoding from there is the last try.
  // A damaged chunk met on the way fails the frame only when it lies after the key frame.
  bool damageBehind = false;
  if (key > 0) {
    run = RunFrom(key, frame);
    if (run != kPast && !(damaged && run == kFailed)) return run == kFound;
    damageBehind = damaged;
  }
  if (!damageBehind) {
    run = RunFrom(0, frame);
    if (run != kPast && !(damaged && run == kFailed)) return run == kFound;
  }
  // Nothing from further back led there (the pictures before the key frame are damaged, or the
  // decoder refuses them): the frame's own picture from the key frame on its own.
  if (reorders && lastKey > 0 && !lastTried)
    return RunFrom(lastKey, frame) == kFound && currentIndex == frame;
  positioned = false;
  return false;
}

bool TRVAviDecoder::TImpl::MakeScaler(const AVFrame& f) {
  const auto pixelFormat = static_cast<AVPixelFormat>(f.format);
  const int range = f.color_range == AVCOL_RANGE_JPEG || IsFullRangeFormat(pixelFormat) ? 1 : 0;
  const int space = f.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(f.colorspace);
  if (scaler && f.width == scalerWidth && f.height == scalerHeight && f.format == scalerFormat &&
      space == scalerSpace && range == scalerRange)
    return true;
  scaler.reset(sws_getContext(f.width, f.height, pixelFormat, f.width, f.height, AV_PIX_FMT_BGR24,
                              SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler) return false;
  // The picture's own matrix and range (unknown ones: the common definition of YCbCr); pixels
  // out at the full range. Pictures of RGB pixels have neither, and refuse this call.
  sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(space), range,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  scalerWidth = f.width;
  scalerHeight = f.height;
  scalerFormat = f.format;
  scalerSpace = space;
  scalerRange = range;
  return true;
}

namespace {

// The decoder's buffer for a picture it makes, once the load admits the picture's size: a frame
// is held to what its decoder makes, whatever the file's headers said it would be. A picture
// refused fails the decoding, and the load as SizeRefused (AdmitPicture tells it).
int AdmittedBuffer(AVCodecContext* codec, AVFrame* frame, int flags) {
  auto* impl = static_cast<TRVAviDecoder::TImpl*>(codec->opaque);
  if (impl && impl->load && !impl->load->AdmitPicture(frame->width, frame->height)) return AVERROR(ENOMEM);
  return avcodec_default_get_buffer2(codec, frame, flags);
}

}  // namespace

bool TRVAviDecoder::TImpl::Convert(const AVFrame& f, TRVBitmap& bitmap) {
  if (f.width <= 0 || f.height <= 0 || int64_t(f.width) * f.height > maxPixels) return false;
  if (!MakeScaler(f) || !bitmap.Allocate(f.width, f.height, rv24RGB)) return false;
  const int32_t w = f.width, h = f.height;
  const int64_t rowBytes = int64_t(w) * 3;
  // Straight into the bitmap when its rows are aligned rows of one block, top-down or bottom-up
  // (the converter takes a negative step); else through a buffer of aligned rows, copied row by
  // row.
  const int64_t rowLen = bitmap.GetRowLen();
  if (bitmap.GetLocation() == rvInMemory && w % kDirectWidthStep == 0 && rowLen % kRowAlignment == 0) {
    uint8_t* first = bitmap.GetScanLine(0);
    const int64_t step = h > 1 ? bitmap.GetScanLine(1) - first : rowLen;
    if ((step == rowLen || step == -rowLen) && bitmap.GetScanLine(h - 1) == first + step * (h - 1)) {
      uint8_t* const dst[4] = {first, nullptr, nullptr, nullptr};
      const int dstStride[4] = {static_cast<int>(step), 0, 0, 0};
      return sws_scale(scaler.get(), f.data, f.linesize, 0, h, dst, dstStride) == h;
    }
  }
  const int64_t stride = (rowBytes + kRowSlack + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
  if (rowsSize < stride * h) {
    rows.reset(new uint8_t[size_t(stride * h)]);
    rowsSize = stride * h;
  }
  uint8_t* const dst[4] = {rows.get(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {static_cast<int>(stride), 0, 0, 0};
  if (sws_scale(scaler.get(), f.data, f.linesize, 0, h, dst, dstStride) != h) return false;
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(bitmap.GetScanLine(y), rows.get() + stride * y, size_t(rowBytes));
  return true;
}

TRVAviDecoder::TRVAviDecoder(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TRVAviDecoder::~TRVAviDecoder() = default;

std::unique_ptr<TRVAviDecoder> TRVAviDecoder::Open(TStream& stream, int32_t streamNumber, int64_t maxPixels,
                                                   const std::vector<TRVAviChunk>& chunks, uint32_t chunkId,
                                                   uint32_t otherChunkId, TRVAviPalette& palette,
                                                   bool streamCut, int32_t needWidth, int32_t needHeight) {
  QuietLibraries();
  auto impl = std::make_unique<TImpl>();
  impl->streamCut = streamCut;
  impl->needWidth = needWidth;
  impl->needHeight = needHeight;
  impl->maxPixels = maxPixels;
  impl->chunks = &chunks;
  impl->chunkIds[0] = chunkId;
  impl->chunkIds[1] = otherChunkId;
  impl->palette = &palette;
  impl->source.stream = &stream;
  try {
    impl->source.size = stream.GetSize();
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!impl->OpenDemuxer() || !impl->OpenCodec(streamNumber)) return nullptr;
  return std::unique_ptr<TRVAviDecoder>(new TRVAviDecoder(std::move(impl)));
}

int32_t TRVAviDecoder::FrameWidth() const {
  return static_cast<int32_t>((int64_t(impl_->video->codecpar->width) + (int64_t(1) << impl_->lowres) - 1) >>
                              impl_->lowres);
}

int32_t TRVAviDecoder::FrameHeight() const {
  return static_cast<int32_t>((int64_t(impl_->video->codecpar->height) + (int64_t(1) << impl_->lowres) - 1) >>
                              impl_->lowres);
}

bool TRVAviDecoder::GetFrame(int64_t frame, TRVBitmap& bitmap, codecs::TPageRows& page) {
  if (frame < 0) {
    page.Damaged();
    return false;
  }
  impl_->load = &page.Load();
  struct TLoadEnd {
    TImpl& impl;
    ~TLoadEnd() { impl.load = nullptr; }
  } loadEnd{*impl_};
  try {
    if (!impl_->Decode(frame)) {
      impl_->cut ? page.RanDry() : page.Damaged();
      return false;
    }
    // The frame's own picture, decoded whole: its rows and columns. A picture of another size than
    // the stream's frames (reduced as the decoder was opened) is not the frame its headers
    // describe: the headers and the data disagree.
    const AVFrame& picture = *impl_->current;
    if (picture.width != page.Width() || picture.height != page.Height()) {
      page.Damaged();
      return false;
    }
    page.GiveBlock(0, 0, picture.width, picture.height);
    if (!page.Whole()) return false;
    if (!impl_->Convert(picture, bitmap)) {
      page.Damaged();
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    impl_->positioned = false;
    return false;
  }
}

}  // namespace rv
