// The JPEG codec over libjpeg's 6b interface. libjpeg's error_exit jumps back (longjmp) into the
// function that called setjmp, never through a C++ exception; the guarded steps keep their state
// in records owned by the callers, so the jump skips no destructor.
#include "rastova/codecs/jpeg/jpegfilt.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>
// After jpeglib.h, whose configuration names the arithmetic decoder's messages.
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <future>
#include <vector>

#include "common/Round.h"
#include "rastova/codecs/CodecUtils.h"
#include "rastova/codecs/jpeg/JpegArithmeticEnds.h"
#include "rastova/codecs/jpeg/JpegEntropyWalk.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVRotate.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RVUtils.h"

namespace rv {

using namespace codecs;

TJpegReadEXIFProc JpegReadEXIFMarkerHook = nullptr;

namespace {

constexpr int kIOBufferSize = 65536;
constexpr int kSOIScanLimit = 150;
// An arithmetic-coded picture of several scans is held to one byte for every eight 8 x 8 blocks
// of pixels beyond what the source's buffer holds (see DataCanHoldThePicture).
constexpr int64_t kPixelsPerByte = 8 * 64;

// ---------------------------------------------------------------- error manager

struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  std::atomic<bool>* aborting = nullptr;
  int32_t warnings = 0;
  int32_t lastWarning = 0;
  int32_t code = 0;
  // libjpeg told of corrupt data after the source ran out of bytes: the entropy decoder needed
  // bits past the end put in where the data ran out, or met that end elsewhere: the file is cut.
  bool dataEndedInScan = false;
  // ... while the picture was decoded, with the data still there (a bad code, a scan that meets
  // a marker of the file before its blocks are done, bytes before a marker that no decoder took),
  // or an arithmetic-coded segment's bytes are not what an encoder writes for the decisions
  // decoded from them (JpegArithmeticEnds.h): the data are damaged.
  bool damaged = false;
};

bool SourceRanOut(j_common_ptr cinfo);
bool SourceDecoding(j_common_ptr cinfo);
bool ZeroPaddingBeforeMarker(j_common_ptr cinfo, int count);
bool StrayBetweenSegments(j_common_ptr cinfo, int count, int code);

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  err->code = err->pub.msg_code;
  // Too few scanlines is tolerated: libjpeg goes on.
  if (err->code == JERR_TOO_LITTLE_DATA) return;
  if (err->aborting) err->aborting->store(true);
  longjmp(err->jump, 1);
}

// The warnings of libjpeg that tell of corrupt data: the pixels decoded near them are made up.
// (A bad ICC marker, an unknown Adobe transform, a JFIF version or a sequential scan's odd
// parameters leave the pixels as the data give them.)
bool IsCorruptData(int code) {
  return code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE ||
         code == JWRN_EXTRANEOUS_DATA || code == JWRN_MUST_RESYNC || code == JWRN_BOGUS_PROGRESSION;
}

// The picture's data are damaged: cut, when the source ran out of bytes before.
void MarkDataDamaged(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  (SourceRanOut(cinfo) ? err->dataEndedInScan : err->damaged) = true;
}

void EmitMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  if (level >= 0) return;
  const int code = err->pub.msg_code;
  // Zero bytes in front of the end of the image, which some writers pad with, are no damage
  // (elsewhere, zeros no decoder took are data damaged to zeros).
  const bool extraneous = code == JWRN_EXTRANEOUS_DATA;
  const int skipped = err->pub.msg_parm.i[0];
  const bool padding = extraneous && err->pub.msg_parm.i[1] == JPEG_EOI;
  ++err->warnings;
  ++err->pub.num_warnings;
  err->lastWarning = code;
  // Before the picture is decoded (bytes between the header's segments), no row is touched.
  if (padding && ZeroPaddingBeforeMarker(cinfo, skipped)) return;
  // Stray bytes between two marker segments (after the tables before a scan, say) are in no
  // scan's data. Bytes after a scan's data, before the marker that ends them, are damage: they
  // are what is left of a scan whose decoder lost its way on a damaged byte and finished its
  // blocks early as often as bytes added to a whole file, and no decoder tells the two apart.
  if (extraneous && StrayBetweenSegments(cinfo, skipped, err->pub.msg_parm.i[1])) return;
  if (IsCorruptData(code) && SourceDecoding(cinfo)) MarkDataDamaged(cinfo);
}

void OutputMessage(j_common_ptr) {}

void ResetErrorMgr(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  err->pub.num_warnings = 0;
  err->pub.msg_code = 0;
  err->warnings = 0;
}

void InitErrorMgr(ErrorMgr& err, std::atomic<bool>* aborting) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
  err.pub.reset_error_mgr = ResetErrorMgr;
  err.aborting = aborting;
}

// The library's message for a code, with "?" in place of every argument.
std::string MessageText(const ErrorMgr& err, int code) {
  if (code < 0 || code > err.pub.last_jpeg_message || !err.pub.jpeg_message_table[code]) return "Corrupted";
  const char* t = err.pub.jpeg_message_table[code];
  std::string out;
  for (const char* p = t; *p; ++p) {
    if (*p == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (*p == '%') {
      ++p;
      while (*p && !std::strchr("diouxXcsfgeEp", *p)) ++p;
      out += '?';
      if (!*p) break;
    } else {
      out += *p;
    }
  }
  return out;
}

// ---------------------------------------------------------------- source manager

struct SourceMgr {
  jpeg_source_mgr pub;
  TStream* stream = nullptr;
  bool startOfFile = true;
  // The stream had no more bytes when libjpeg asked for them: an end marker was put in.
  bool ranOut = false;
  // ... while the picture was decoded (its header read), and while an arithmetic-coded scan had
  // rows of blocks left: that decoder reads the end marker as the zeros a scan leaves out, and
  // warns of nothing, so the source tells that its data ran dry there.
  bool decoding = false;
  bool ranDryInArithmeticScan = false;
  std::atomic<bool>* aborting = nullptr;
  // The bytes read: [next, have) not handed on yet, walked up to `walked`, of which the bytes up
  // to `handEnd` may go on. `streamEnded`: the stream has no bytes after `have`.
  std::vector<JOCTET> buffer = std::vector<JOCTET>(2 * kIOBufferSize);
  size_t have = 0, next = 0, walked = 0, handEnd = 0;
  // The offset in the stream of the buffer's first byte (from where the source began to read).
  int64_t base = 0;
  bool streamEnded = false;
  codecs::TJpegEntropyWalk walk;
  // Where the stream stood when the source began to read it: the walk's offsets count from there.
  int64_t origin = 0;
  // libjpeg skipped bytes between two marker segments (StrayBetweenSegments).
  bool skippedBetweenSegments = false;
};

SourceMgr* SourceOf(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return nullptr;
  return reinterpret_cast<SourceMgr*>(reinterpret_cast<j_decompress_ptr>(cinfo)->src);
}

bool SourceRanOut(j_common_ptr cinfo) {
  const SourceMgr* src = SourceOf(cinfo);
  return src && src->ranOut;
}

bool SourceDecoding(j_common_ptr cinfo) {
  const SourceMgr* src = SourceOf(cinfo);
  return src && src->decoding;
}

// Whether the `count` bytes the marker reader skipped before the end marker it just read are zero
// bytes.
bool ZeroPaddingBeforeMarker(j_common_ptr cinfo, int count) {
  const SourceMgr* src = SourceOf(cinfo);
  const JOCTET* begin = src ? src->buffer.data() : nullptr;
  // Where the reader stood when it last told the source (or where the bytes it reads began).
  if (!src || src->pub.next_input_byte < begin || src->pub.next_input_byte > begin + src->have) return false;
  return src->walk.ZerosBefore(src->base + (src->pub.next_input_byte - begin), count, JPEG_EOI);
}

// Whether the `count` bytes the marker reader skipped before the marker `code` it just read lie
// between two marker segments, outside every scan's coded data: no sample comes from them
// (noted: DataDamaged).
bool StrayBetweenSegments(j_common_ptr cinfo, int count, int code) {
  SourceMgr* src = SourceOf(cinfo);
  const JOCTET* begin = src ? src->buffer.data() : nullptr;
  // Where the reader stood when it last told the source (or where the bytes it reads began).
  if (!src || src->pub.next_input_byte < begin || src->pub.next_input_byte > begin + src->have) return false;
  if (!src->walk.BetweenSegmentsBefore(src->base + (src->pub.next_input_byte - begin), count, code)) return false;
  src->skippedBetweenSegments = true;
  return true;
}

void Give(SourceMgr& src, const JOCTET* bytes, size_t count) {
  src.pub.next_input_byte = bytes;
  src.pub.bytes_in_buffer = count;
  src.startOfFile = false;
}

// Reads on into the buffer, behind the bytes still waiting (a run of 0xFF bytes in coded data);
// false when none came: at the stream's end, or when the run waiting fills the buffer.
bool ReadMore(SourceMgr& src) {
  if (src.next > 0) {
    std::memmove(src.buffer.data(), src.buffer.data() + src.next, src.have - src.next);
    src.base += int64_t(src.next);
    src.have -= src.next;
    src.walked -= src.next;
    src.handEnd = src.walked;
    src.next = 0;
  }
  if (src.streamEnded || src.have == src.buffer.size()) return false;
  int64_t n = 0;
  try {
    const int64_t room = int64_t(std::min<size_t>(kIOBufferSize, src.buffer.size() - src.have));
    n = src.stream->Read(src.buffer.data() + src.have, codecs::ReadAheadAsk(*src.stream, room));
  } catch (const std::exception&) {
    n = 0;
  }
  if (n <= 0) {
    src.streamEnded = true;
    return false;
  }
  src.have += size_t(n);
  return true;
}

// Hands on the stream's next bytes as far as they are walked; false when none are left.
bool GiveData(SourceMgr& src) {
  // A run of 0xFF bytes waiting as long as the buffer goes on as data.
  bool release = false;
  for (;;) {
    if (src.next < src.handEnd) {
      Give(src, src.buffer.data() + src.next, src.handEnd - src.next);
      src.next = src.handEnd;
      return true;
    }
    if (src.walked < src.have) {
      const codecs::TJpegEntropyWalk::TStep step =
          src.walk.Walk(src.buffer.data() + src.walked, src.have - src.walked, src.streamEnded || release,
                        src.base + int64_t(src.walked));
      src.handEnd = src.walked + step.walked;
      src.walked += step.walked;
      if (step.walked > 0) continue;
    }
    if (ReadMore(src)) continue;
    if (src.walked == src.have) return false;
    // The bytes held back go on as they are.
    release = true;
  }
}

void InitSource(j_decompress_ptr cinfo) { reinterpret_cast<SourceMgr*>(cinfo->src)->startOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceMgr*>(cinfo->src);
  if (GiveData(*src)) return TRUE;
  if (src->startOfFile && src->aborting) src->aborting->store(true);  // an empty stream
  // An end of image of our own, so that libjpeg ends the stream cleanly; whether the picture
  // lost data to it is told afterwards (DataEndedEarly).
  src->ranOut = true;
  if (src->decoding && cinfo->arith_code && cinfo->input_iMCU_row < cinfo->total_iMCU_rows)
    src->ranDryInArithmeticScan = true;
  static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
  Give(*src, kEnd, 2);
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<SourceMgr*>(cinfo->src);
  if (count <= 0) return;
  while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

void InstallSource(j_decompress_ptr cinfo, SourceMgr& src, TStream& stream) {
  src.stream = &stream;
  src.startOfFile = true;
  src.ranOut = false;
  src.decoding = false;
  src.ranDryInArithmeticScan = false;
  src.have = src.next = src.walked = src.handEnd = 0;
  src.base = 0;
  src.streamEnded = false;
  src.walk = codecs::TJpegEntropyWalk();
  src.skippedBetweenSegments = false;
  try {
    src.origin = stream.GetPosition();
  } catch (const std::exception&) {
    src.origin = -1;
  }
  src.pub.init_source = InitSource;
  src.pub.fill_input_buffer = FillInputBuffer;
  src.pub.skip_input_data = SkipInputData;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = TermSource;
  src.pub.next_input_byte = nullptr;
  src.pub.bytes_in_buffer = 0;
  cinfo->src = &src.pub;
}

// ---------------------------------------------------------------- destination manager

struct DestMgr {
  jpeg_destination_mgr pub;
  TStream* stream = nullptr;
  TRVProgressRec* progress = nullptr;
  std::vector<JOCTET> buffer = std::vector<JOCTET>(kIOBufferSize);
};

void InitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<DestMgr*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer.data();
  d->pub.free_in_buffer = d->buffer.size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<DestMgr*>(cinfo->dest);
  if (!d->progress->IsAborting()) WriteChecked(*d->stream, *d->progress, d->buffer.data(), kIOBufferSize);
  d->pub.next_output_byte = d->buffer.data();
  d->pub.free_in_buffer = d->buffer.size();
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<DestMgr*>(cinfo->dest);
  const int64_t n = static_cast<int64_t>(d->buffer.size() - d->pub.free_in_buffer);
  if (!d->progress->IsAborting()) WriteChecked(*d->stream, *d->progress, d->buffer.data(), n);
}

// Runs `step` with error_exit jumping back here; false when libjpeg failed. The step keeps no
// object with a destructor of its own across libjpeg's calls. Never inlined: the jump restores
// the registers of this frame alone, so the caller's locals, in registers or not, stay as they
// were.
template <typename F>
[[gnu::noinline]] bool Guarded(ErrorMgr& err, F&& step) {
  if (setjmp(err.jump)) return false;
  step();
  return true;
}

J_DCT_METHOD DctMethod(uint8_t m) { return m == 1 ? JDCT_IFAST : (m == 2 ? JDCT_FLOAT : JDCT_ISLOW); }

// ---------------------------------------------------------------- reader

struct ReadState;

// What a picture's scans left out: a component that never had a scan; (progressive) a
// coefficient that had some of its bits, not the last; one that had none.
struct TScansLeft {
  bool component = false, bits = false, unsent = false;
};

// Stops the decode once the data ran dry (see DataEndedEarly).
struct DataMonitor {
  jpeg_progress_mgr pub;
  const ReadState* state = nullptr;
};

struct ReadState {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  SourceMgr src;
  DataMonitor monitor;
  bool created = false;
  bool headerRead = false;
  bool started = false;
  // Whether the picture has several scans (asked of libjpeg while it may be: after the header).
  bool multipleScans = false;
  // Whether libjpeg keeps the picture's records (between the start and the finish of the
  // decompression), and what its scans left out when last asked (ScansMissing).
  bool live = false;
  mutable TScansLeft scansLeft;
  // The frame's components, as the header read gave them: libjpeg's records of them are made for
  // that many. (A marker libjpeg fails on later, a second frame header among them, may leave
  // another count in its own field.)
  int components = 0;
  // Whether the parameters hold the picture's markers (taken before the decompression's finish).
  bool markersFilled = false;
  int32_t rows = 0;
  std::vector<uint8_t> buffer;
  bool colorManaged = false;
  // How the data stood to the picture (see TPageRows); damaged until the picture is decided.
  codecs::TPageEnd end = codecs::TPageEnd::Damaged;
};

// The page a road of the reader made (the picture decoded, the EXIF thumbnail in its place, none
// when the data cannot hold the picture): its size (the rows asked for), the rows of it its data
// gave, and why the road stopped early. Every road returns one, and the reader reports it into
// the page's record in one place (DecidePage), so that no road makes a picture the record does
// not know of, nor decides a page its own way.
struct TJpegPage {
  int64_t width = 0, height = 0, rows = 0;
  bool ranDry = false, damaged = false;
  // Made of the EXIF thumbnail, whose metadata the road read on its way.
  bool thumbnail = false;
};

// The page's record, from what the road that made it gave: the load's one verdict on its picture.
codecs::TPageEnd DecidePage(const TJpegPage& made, TRVProgressRec& progress) {
  codecs::TPageRows page(progress, made.width, made.height);
  page.GiveRows(0, made.rows);
  if (made.ranDry)
    page.RanDry();
  else if (made.damaged)
    page.Damaged();
  page.Decide();
  return page.End();
}

void ApplyScale(jpeg_decompress_struct& c, TIOParamsVals& params, const TRVProgressRec& load) {
  int denom = 1;
  switch (params.JPEG_Scale) {
    case 2: denom = 2; break;
    case 3: denom = 4; break;
    case 4: denom = 8; break;
    case 0:
      if (params.Width > 0 && params.Height > 0) {
        for (int n = 3; n >= 0; --n) {
          if (int64_t(c.image_width) >> n >= params.Width && int64_t(c.image_height) >> n >= params.Height) {
            denom = 1 << n;
            break;
          }
        }
      }
      break;
    case 1:
      // Full size, unless the load needs no more than a reduced picture (its record's least size):
      // the largest reduction whose picture (libjpeg rounds its sides up) is still at least that.
      if (load.DecodeAtLeastWidth > 0 && load.DecodeAtLeastHeight > 0) {
        for (int n = 3; n >= 0; --n) {
          const int64_t d = int64_t(1) << n;
          if ((int64_t(c.image_width) + d - 1) / d >= load.DecodeAtLeastWidth &&
              (int64_t(c.image_height) + d - 1) / d >= load.DecodeAtLeastHeight) {
            denom = int(d);
            break;
          }
        }
      }
      break;
    default: break;
  }
  c.scale_num = 1;
  c.scale_denom = static_cast<unsigned>(denom);
  params.JPEG_ScaleUsed = denom;
}

bool DataEndedEarly(const ReadState& st);
bool DataDamaged(const ReadState& st);
void FillMarkers(jpeg_decompress_struct& c, TIOParamsVals& params);

void DecodeRows(ReadState& st, TRVBitmap& bitmap, int32_t maxRows, bool invertCMYK, bool fileIsRGB,
                TRVProgressRec& progress, TIOParamsVals& params) {
  (void)fileIsRGB;
  jpeg_decompress_struct& c = st.cinfo;
  const int32_t w = static_cast<int32_t>(c.output_width), h = static_cast<int32_t>(c.output_height);
  const TRVPixelFormat f = bitmap.GetPixelFormat();
  const int32_t limit = maxRows < 0 ? h : std::min(maxRows, h);
  int32_t lastPer = -1;
  progress.val = 0;
  // Rows go straight into the image when libjpeg gives them in its layout (raw YCbCr samples
  // are asked for from YCbCr files only).
  const bool direct =
      (c.out_color_space == JCS_GRAYSCALE && f == rv8g) || (c.out_color_space == JCS_CMYK && f == rvCMYK) ||
      (c.out_color_space == JCS_UNKNOWN && c.output_components == 2 && f == rv16g) ||
      ((c.out_color_space == JCS_EXT_BGR || c.out_color_space == JCS_YCbCr) && !st.colorManaged);
  // libjpeg writes output_components bytes a pixel, as many as the file has for a colour space
  // it does not know: they must fit the image row or the buffer they are written into.
  const int64_t written = int64_t(c.output_width) * c.output_components;
  if (written > (direct ? int64_t(bitmap.GetRowLen()) : static_cast<int64_t>(st.buffer.size()))) {
    progress.SetAborting();
    return;
  }
  // Once the data ran dry short of the picture, or are damaged, the rows from there on would be
  // made up (and the picture fails as cut short or damaged), so none is decoded, and a few bytes
  // that announce a large picture cost no more than what they hold.
  while (static_cast<int32_t>(c.output_scanline) < limit && !progress.IsAborting() && !DataEndedEarly(st) &&
         !DataDamaged(st)) {
    const int32_t y = static_cast<int32_t>(c.output_scanline);
    uint8_t* row = bitmap.GetScanLine(y);
    JSAMPROW target = row;
    if (!direct) target = st.buffer.data();
    const JDIMENSION got = jpeg_read_scanlines(&c, &target, 1);
    if (got == 0) break;
    // The CMYK image holds the inverted ink amounts, as Adobe's files store them.
    if (direct && invertCMYK && c.out_color_space == JCS_CMYK)
      for (int32_t i = 0; i < w * 4; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
    if (!direct) {
      uint8_t* b = st.buffer.data();
      if (c.out_color_space == JCS_GRAYSCALE) {
        for (int32_t x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = b[x];
      } else if (c.out_color_space == JCS_CMYK) {
        if (invertCMYK)
          for (int32_t i = 0; i < w * 4; ++i) b[i] = static_cast<uint8_t>(255 - b[i]);
        ConvertPixelRow(b, 2, row, &params, w, 1);
      } else {
        ConvertPixelRow(b, 1, row, &params, w, 1);
      }
    }
    ++st.rows;
    progress.val += static_cast<int32_t>(got);
    if (progress.HasEvent()) {
      const int32_t per = static_cast<int32_t>(int64_t(progress.val) * 100 / std::max(h, 1));
      if (per != lastPer) {
        lastPer = per;
        progress.Report(per);
      }
    }
  }
}

// What the scans taken in left out (in a file cut short, the scans that would give it are
// missing), of the frame's `components`.
TScansLeft ScansMissingNow(const jpeg_decompress_struct& c, int components) {
  TScansLeft left;
  for (int ci = 0; ci < components; ++ci) {
    if (c.comp_info[ci].component_needed && !c.comp_info[ci].quant_table) left.component = true;
    // (libjpeg counts the bits still to come of each coefficient: -1 before its first scan.)
    if (c.progressive_mode && c.coef_bits)
      for (int k = 0; k < DCTSIZE2; ++k) {
        if (c.coef_bits[ci][k] > 0) left.bits = true;
        if (c.coef_bits[ci][k] < 0) left.unsent = true;
      }
  }
  return left;
}

// ScansMissingNow, asked while libjpeg keeps the records it tells from (from the start of the
// decompression to its finish, which frees them), else as it was asked last.
TScansLeft ScansMissing(const ReadState& st) {
  if (st.live) st.scansLeft = ScansMissingNow(st.cinfo, st.components);
  return st.scansLeft;
}

// Whether the picture lost data to the end of the stream. When the data run out, the source puts
// in an end marker of its own, so libjpeg ends as for a whole file; a file that lacks no more
// than its end marker (which viewers open) has all its data, a cut file has not: libjpeg warned
// of corrupt data after that end (its entropy decoder needed bits past it, inside a scan,
// baseline or progressive alike), or scans are missing, cut off. A stream that ends inside the
// header is cut too. An arithmetic-coded scan warns of nothing when its data end: its source
// tells that they ran dry while the scan had rows of blocks left (taking the zeros a whole scan
// may leave out of its last bytes as a cut, when that scan's file also lacks its end marker).
bool DataEndedEarly(const ReadState& st) {
  if (!st.src.ranOut) return false;
  const TScansLeft left = ScansMissing(st);
  return st.err.dataEndedInScan || st.src.ranDryInArithmeticScan || !st.headerRead || left.component || left.bits ||
         left.unsent;
}

// Whether the picture's data are damaged though the stream did not run dry: libjpeg warned of
// corrupt data while it decoded them, an arithmetic-coded segment's bytes are not what an
// encoder writes for its decisions (ArithmeticSegmentsWhole), or, once libjpeg took in every
// scan up to the end marker (a picture of several scans before its first row), a component had
// no scan or a coefficient some of its bits but not the last: the end marker came before the
// scans that would give them (a progression cut off; every prefix of libjpeg's own progressions
// leaves some coefficient so). A progressive picture may leave coefficients out whole: writers
// take scripts of scans that send no more than each component's DC coefficients, or bands of
// the others, and decoders give the rest as zero. Such a picture is damaged only when bytes were
// skipped between two marker segments: they may be a scan whose header a damaged byte turned
// into another marker.
bool DataDamaged(const ReadState& st) {
  if (st.err.damaged) return true;
  if (!st.started || !st.multipleScans || st.src.ranOut) return false;
  const TScansLeft left = ScansMissing(st);
  return left.component || left.bits || (left.unsent && st.src.skippedBetweenSegments);
}

// libjpeg calls its progress monitor between units of its work: each row of blocks a scan takes
// in (a file of several scans is taken in whole before the first row is given) and each call
// for rows. Once the data ran dry short of the picture (its header read), or are damaged, every
// block after is filler, so the decode stops there, as cut short or damaged.
void StopWhenDataRanDry(j_common_ptr cinfo) {
  const auto* m = reinterpret_cast<const DataMonitor*>(cinfo->progress);
  if (m->state->src.decoding && (DataEndedEarly(*m->state) || m->state->err.damaged))
    ERREXIT(cinfo, JERR_INPUT_EOF);
}

// In a scan of restart intervals each interval but the last ends at a restart marker of two
// bytes: the bytes left must hold those markers. (Read after the first scan's header, before the
// scan is set up: its units are counted from the frame.)
bool RestartMarkersFit(const jpeg_decompress_struct& c, int64_t left) {
  if (c.restart_interval == 0 || c.comps_in_scan < 1) return true;
  int64_t units = 0;
  if (c.comps_in_scan == 1) {
    units = int64_t(c.cur_comp_info[0]->width_in_blocks) * c.cur_comp_info[0]->height_in_blocks;
  } else {
    const int64_t unitWidth = int64_t(c.max_h_samp_factor) * DCTSIZE;
    units = (int64_t(c.image_width) + unitWidth - 1) / unitWidth * c.total_iMCU_rows;
  }
  const int64_t intervals = (units + c.restart_interval - 1) / c.restart_interval;
  return 2 * (intervals - 1) <= left;
}

// The bytes the decoder has left: those the stream holds, and those read and not yet taken.
int64_t BytesLeftToDecode(ReadState& st, TStream& stream) {
  return BytesLeft(stream) + int64_t(st.src.have - st.src.next) + int64_t(st.src.pub.bytes_in_buffer);
}

// Whether the bytes left can hold the picture the header announces; nothing is allocated for one
// they cannot. A Huffman-coded block takes a bit at least, in whatever scan (the code of its DC
// difference), so the blocks of all components need an eighth as many bytes: a few hundred
// bytes that announce a picture of millions of blocks are a cut (or a damaged size). An
// arithmetic-coded block like the one before it takes no bound below a bit, and the zero bytes
// at the end of a scan are left out: cjpeg codes a flat grey picture in 128 bytes whether it is
// of 2048 x 2048 or 13377 x 13377 pixels, so no count of bytes holds such a picture; in one scan
// it is decoded row by row and costs only the picture kept, held by the picture size limit. What
// holds there is the restart markers: a scan of restart intervals has one between each two. Of
// several scans, libjpeg holds the coefficients of every block of the picture before the first
// row (more than the picture itself): such a stream is held to a byte for every eight blocks of
// pixels beyond the size of the source's reads.
bool DataCanHoldThePicture(ReadState& st, TStream& stream) {
  jpeg_decompress_struct& c = st.cinfo;
  const int64_t left = BytesLeftToDecode(st, stream);
  if (c.arith_code && jpeg_has_multiple_scans(&c))
    return int64_t(c.image_width) * c.image_height / kPixelsPerByte <= left + kIOBufferSize;
  if (c.arith_code) return RestartMarkersFit(c, left);
  int64_t blocks = 0;
  for (int ci = 0; ci < c.num_components; ++ci)
    blocks += int64_t(c.comp_info[ci].width_in_blocks) * c.comp_info[ci].height_in_blocks;
  return blocks / 8 <= left;
}

// The blocks of the frame, in whole units (asked while libjpeg keeps the components' records).
int64_t FrameBlocks(const jpeg_decompress_struct& c) {
  const int64_t unitsWide = (int64_t(c.image_width) + 8 * c.max_h_samp_factor - 1) / (8 * c.max_h_samp_factor);
  const int64_t unitsHigh = (int64_t(c.image_height) + 8 * c.max_v_samp_factor - 1) / (8 * c.max_v_samp_factor);
  int64_t blocks = 0;
  for (int ci = 0; ci < c.num_components; ++ci)
    blocks += unitsWide * unitsHigh * c.comp_info[ci].h_samp_factor * c.comp_info[ci].v_samp_factor;
  return blocks;
}

// Whether every arithmetic-coded segment of the picture is whole: decoded again from the stream
// (JpegArithmeticEnds.h), each one's bytes are those an encoder writes for the decisions decoded
// from them, up to its marker, but for zero bytes after them (which the decoder reads as it reads
// the zeros past a marker: they change no decision). A segment whose last bytes were lost and
// whose decisions code back into the bytes that remain is a whole segment of other blocks: no
// decoder tells it. Other bytes after the encoder's, whether libjpeg's decoder took them or
// skipped them, are damage: a segment whose last bytes were changed is as often one of other
// blocks followed by such bytes, and no decoder tells the two apart. A stream the walk cannot
// read again (one that cannot go back), or whose frame it does not follow, keeps libjpeg's verdict.
// The walk decodes every decision again, about as much work as libjpeg's own arithmetic
// decoding: run after the decode it made a load about twice as long, so it runs beside it, on a
// copy of the stream's bytes that it owns. A stream that cannot go back, or whose bytes from the
// picture on are more than kWalkCopyLimit, is walked after the decode, if it can be.
constexpr int64_t kWalkCopyLimit = int64_t(64) << 20;

std::future<codecs::TArithmeticScanEnds> StartArithmeticWalk(SourceMgr& src, int64_t blocks) {
  if (src.origin < 0 || !src.stream || src.stream->IsCompressionStream()) return {};
  try {
    const int64_t at = src.stream->GetPosition();
    const int64_t size = src.stream->GetSize() - src.origin;
    if (size <= 0 || size > kWalkCopyLimit) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    src.stream->SetPosition(src.origin);
    // (A stream may hand out fewer bytes a read than asked for.)
    int64_t got = 0;
    for (int64_t n = 1; got < size && n > 0; got += std::max<int64_t>(n, 0))
      n = src.stream->Read(bytes.data() + got, size - got);
    src.stream->SetPosition(at);
    bytes.resize(static_cast<size_t>(got));
    return std::async(std::launch::async, [bytes = std::move(bytes), blocks, stop = src.aborting] {
      TRVMemStream copy(bytes.data(), static_cast<int64_t>(bytes.size()));
      return codecs::ArithmeticScanEnds(copy, blocks, stop);
    });
  } catch (const std::exception&) {
    return {};
  }
}

bool ArithmeticSegmentsWhole(ReadState& st, int64_t blocks, std::future<codecs::TArithmeticScanEnds>& walk) {
  SourceMgr& src = st.src;
  codecs::TArithmeticScanEnds ends;
  try {
    if (walk.valid()) {
      ends = walk.get();
    } else {
      if (src.origin < 0 || !src.stream || src.stream->IsCompressionStream()) return true;
      const int64_t at = src.stream->GetPosition();
      src.stream->SetPosition(src.origin);
      ends = codecs::ArithmeticScanEnds(*src.stream, blocks);
      src.stream->SetPosition(at);
    }
  } catch (const std::exception&) {
    return true;
  }
  if (!ends.followed) return true;
  return std::all_of(ends.segments.begin(), ends.segments.end(), [](const codecs::TArithmeticSegmentEnd& e) {
    return e.whole && (e.encodedEnd == e.markerAt || e.zerosAfter);
  });
}

// Decodes the picture whose header was read into a bitmap of its size (its first `maxRows` rows):
// the page is whole only when every row came from data that neither ran dry nor are damaged,
// libjpeg's warnings and the end of the picture's data included (the rows decoded, the decoder
// takes in what follows up to the end marker).
TJpegPage DecodePicture(ReadState& st, TRVBitmap& bitmap, bool nativeFormat, bool twoSamples, int32_t maxRows,
                        bool invertCMYK, bool fileIsRGB, TRVProgressRec& progress, TIOParamsVals& params) {
  jpeg_decompress_struct& c = st.cinfo;
  const int64_t ow = c.output_width, oh = c.output_height;
  TRVPixelFormat format = rv24RGB;
  if (nativeFormat && c.out_color_space == JCS_GRAYSCALE)
    format = rv8g;
  else if (nativeFormat && c.out_color_space == JCS_CMYK)
    format = rvCMYK;
  else if (twoSamples)
    format = rv16g;
  if (!bitmap.Allocate(static_cast<int32_t>(ow), static_cast<int32_t>(oh), format)) {
    progress.SetAborting();
    return {};
  }
  st.buffer.assign(static_cast<size_t>(ow) * 4 + 16, 0);
  const int64_t blocks = FrameBlocks(c);
  const bool arithmetic = c.arith_code;
  // (Waited for on every way out of here.)
  std::future<codecs::TArithmeticScanEnds> walk;
  if (arithmetic) walk = StartArithmeticWalk(st.src, blocks);
  const bool ok = Guarded(st.err, [&] {
    st.live = true;
    jpeg_start_decompress(&c);
    st.started = true;
    params.Width = static_cast<int32_t>(c.output_width);
    params.Height = static_cast<int32_t>(c.output_height);
    DecodeRows(st, bitmap, maxRows, invertCMYK, fileIsRGB, progress, params);
    if (c.output_scanline == c.output_height && !progress.IsAborting() && !DataDamaged(st)) {
      // The finish frees the records of the picture, its markers among them.
      ScansMissing(st);
      FillMarkers(c, params);
      st.markersFilled = true;
      st.live = false;
      jpeg_finish_decompress(&c);
    }
  });
  if (ok && arithmetic && !DataEndedEarly(st) && !DataDamaged(st) && !ArithmeticSegmentsWhole(st, blocks, walk))
    st.err.damaged = true;
  // The rows asked for are the page. Rows decoded from data that were not there are no picture:
  // the load fails.
  TJpegPage made{ow, maxRows < 0 ? oh : std::min<int64_t>(maxRows, oh), st.rows};
  made.ranDry = DataEndedEarly(st);
  made.damaged = !ok || DataDamaged(st);
  return made;
}

void FillMarkers(jpeg_decompress_struct& c, TIOParamsVals& params) {
  params.JPEG_MarkerList.Clear();
  bool firstAPP0 = true;
  for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 && firstAPP0) {
      firstAPP0 = false;
      // The JFIF header, which the writer produces itself.
      if (m->data_length >= 5 && std::memcmp(m->data, "JFIF\0", 5) == 0) continue;
    }
    params.JPEG_MarkerList.AddMarker(m->marker & 0xFF, m->data, static_cast<int32_t>(m->data_length));
  }
}

// The roads that make the page: the EXIF thumbnail in place of the picture, when asked for and
// the file has one; else the picture, decoded, or refused before (its header cut short or
// damaged, its size past the caller's limit, more than its data can hold). Nothing is made with
// `paramsOnly`.
TJpegPage MakePicture(ReadState& st, TStream& stream, TStream* tablesStream, TRVBitmap& bitmap, bool nativeFormat,
                      int32_t maxRows, bool readICC, bool invertCMYK, bool rawYCbCr, bool paramsOnly,
                      TRVProgressRec& progress, TIOParamsVals& params) {
  const int64_t entry = stream.GetPosition();
  if (params.JPEG_GetExifThumbnail && JpegReadEXIFMarkerHook) {
    // The EXIF thumbnail instead of the image, when the file has one: the file's metadata read
    // (the thumbnail decoded as a picture of their own, left out when it fails), then the
    // thumbnail delivered, as its decoder gave it whole.
    params.EXIF_Thumbnail.reset();
    const int32_t w = params.Width, h = params.Height;
    params.JPEG_GetExifThumbnail = false;
    TRVBitmap scratch;
    TRVNestedDecode look(progress);
    ReadJpegStream(stream, nullptr, scratch, false, -1, false, false, false, true, false, true, look, params);
    params.JPEG_GetExifThumbnail = true;
    stream.SetPosition(entry);
    if (params.EXIF_Thumbnail && !params.EXIF_Thumbnail->IsEmpty() && !progress.IsAborting()) {
      bitmap.Assign(params.EXIF_Thumbnail.get());
      TJpegPage made{bitmap.GetWidth(), bitmap.GetHeight(), bitmap.GetHeight()};
      made.thumbnail = true;
      return made;
    }
    params.Width = w;
    params.Height = h;
  }
  params.JPEG_WarningCount = 0;
  params.JPEG_LastWarning = 0;
  const int64_t soi = FindJpegSOI(stream, true);
  if (soi < 0) {
    progress.Fail(TRVLoadEnd::Damaged);
    return {};
  }
  stream.SetPosition(soi);
  if (readICC) ReadJpegICCProfile(stream, params);
  st.colorManaged = ColorManagementOn && params.HasInputICCProfile() && params.GetInputICCProfile().IsValid();

  jpeg_decompress_struct& c = st.cinfo;
  InitErrorMgr(st.err, progress.Aborting);
  st.src.aborting = progress.Aborting;
  c.err = &st.err.pub;
  bool fileIsRGB = false;
  bool twoSamples = false;
  bool ok = Guarded(st.err, [&] {
    jpeg_create_decompress(&c);
    st.created = true;
    if (tablesStream && tablesStream != &stream) {
      InstallSource(&c, st.src, *tablesStream);
      jpeg_read_header(&c, FALSE);
    }
    InstallSource(&c, st.src, stream);
    st.monitor.pub.progress_monitor = StopWhenDataRanDry;
    st.monitor.state = &st;
    c.progress = &st.monitor.pub;
    jpeg_save_markers(&c, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&c, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(&c, TRUE);
    st.headerRead = !st.src.ranOut;
    st.components = c.num_components;
    st.multipleScans = jpeg_has_multiple_scans(&c);
    st.src.decoding = true;
  });
  TJpegPage made;
  // A header cut short gives no picture, whatever libjpeg made of the end put in its place.
  if (ok && !st.headerRead) {
    st.end = codecs::TPageEnd::CutShort;
    progress.Fail(TRVLoadEnd::CutShort);
    made.ranDry = true;
  }
  if (ok && !progress.IsAborting()) {
    params.SetImageCount(1);
    params.BitsPerSample = 8;
    switch (c.jpeg_color_space) {
      case JCS_GRAYSCALE:
        params.JPEG_ColorSpace = 1;
        params.SamplesPerPixel = 1;
        c.out_color_space = JCS_GRAYSCALE;
        break;
      case JCS_RGB:
        params.JPEG_ColorSpace = 0;
        params.SamplesPerPixel = 3;
        fileIsRGB = true;
        c.out_color_space = JCS_EXT_BGR;
        break;
      case JCS_YCbCr:
        params.JPEG_ColorSpace = 2;
        params.SamplesPerPixel = 3;
        c.out_color_space = JCS_EXT_BGR;
        break;
      case JCS_CMYK:
        params.JPEG_ColorSpace = 3;
        params.SamplesPerPixel = 4;
        c.out_color_space = JCS_CMYK;
        break;
      case JCS_YCCK:
        params.JPEG_ColorSpace = 4;
        params.SamplesPerPixel = 4;
        c.out_color_space = JCS_CMYK;
        break;
      default:
        break;
    }
    if (rawYCbCr && c.jpeg_color_space == JCS_YCbCr) c.out_color_space = JCS_YCbCr;
    // Two components (grey and alpha, as TIFF pages code them) asked for as stored in a layout of
    // their own come as they are stored: two bytes a pixel in a 16-bit grey bitmap.
    if (rawYCbCr && nativeFormat && c.jpeg_color_space == JCS_UNKNOWN && c.num_components == 2) {
      twoSamples = true;
      params.SamplesPerPixel = 2;
      c.out_color_space = JCS_UNKNOWN;
    }
    c.dct_method = DctMethod(params.JPEG_DCTMethod);
    // Resolution: the JFIF density, the library's default without one.
    if (c.saw_JFIF_marker && c.X_density != 0 && c.Y_density != 0) {
      if (c.density_unit == 2) {
        params.SetDpiX(common::TruncInt(c.X_density * 2.54L));
        params.SetDpiY(common::TruncInt(c.Y_density * 2.54L));
      } else {
        params.SetDpiX(c.X_density);
        params.SetDpiY(c.Y_density);
      }
    } else {
      params.SetDpiX(DefaultDpiX);
      params.SetDpiY(DefaultDpiY);
    }
    params.FreeColorMap();
    params.JPEG_Progressive = c.progressive_mode != 0;
    params.StoredWidth = static_cast<int32_t>(c.image_width);
    params.StoredHeight = static_cast<int32_t>(c.image_height);
    ApplyScale(c, params, progress);
    if (paramsOnly) {
      params.Width = params.StoredWidth;
      params.Height = params.StoredHeight;
    } else if (progress.AdmitPicture(c.image_width, c.image_height)) {
      // (The size policy holds the stored picture, whose coefficients libjpeg may keep whole; the
      // picture decoded, scaled down, is no larger.)
      ok = Guarded(st.err, [&] {
        jpeg_calc_output_dimensions(&c);
      });
      const int64_t ow = c.output_width, oh = c.output_height;
      if (!ok) {
        progress.Fail(TRVLoadEnd::Damaged);
        made.damaged = true;
      } else if (!DataCanHoldThePicture(st, stream)) {
        made = TJpegPage{ow, oh, 0};
        made.ranDry = true;
      } else {
        made = DecodePicture(st, bitmap, nativeFormat, twoSamples, maxRows, invertCMYK, fileIsRGB, progress, params);
      }
    }
  } else if (!ok) {
    // libjpeg refused the header: the data ran out inside it, or it holds what no picture has.
    st.end = st.src.ranOut ? codecs::TPageEnd::CutShort : codecs::TPageEnd::Damaged;
    progress.Fail(st.src.ranOut ? TRVLoadEnd::CutShort : TRVLoadEnd::Damaged);
    (st.src.ranOut ? made.ranDry : made.damaged) = true;
  }
  return made;
}

int32_t ReadImpl(ReadState& st, TStream& stream, TStream* tablesStream, TRVBitmap& bitmap, bool nativeFormat,
                 int32_t maxRows, bool readICC, bool dropICCMarkers, bool invertCMYK, bool readMetadata,
                 bool rawYCbCr, bool paramsOnly, TRVProgressRec& progress, TIOParamsVals& params) {
  const TJpegPage made = MakePicture(st, stream, tablesStream, bitmap, nativeFormat, maxRows, readICC, invertCMYK,
                                     rawYCbCr, paramsOnly, progress, params);
  // Whichever road made the page, it is reported into the page's record here, before the
  // metadata are read (a page that failed has its load stopped: its thumbnail is not decoded,
  // nor its picture turned upright).
  if (!paramsOnly) st.end = DecidePage(made, progress);
  // (The thumbnail's road read the metadata on its way.)
  if (made.thumbnail) return int32_t(made.rows);

  jpeg_decompress_struct& c = st.cinfo;
  if (st.created) {
    if (!st.markersFilled) FillMarkers(c, params);
    if (dropICCMarkers && st.colorManaged && params.GetInputICCProfile().HasTransform()) {
      params.GetInputICCProfile().FreeTransform();
      for (int32_t i = params.JPEG_MarkerList.Count() - 1; i >= 0; --i)
        if (params.JPEG_MarkerList.GetMarkerType(i) == 0xE2) params.JPEG_MarkerList.DeleteMarker(i);
    }
    if (st.err.warnings > 0) {
      params.JPEG_WarningCount = st.err.warnings;
      params.JPEG_LastWarning = st.err.lastWarning;
    }
  }

  if (readMetadata) {
    auto& markers = params.JPEG_MarkerList;
    for (int32_t i = 0; i < markers.Count(); ++i)
      if (markers.GetMarkerType(i) == 0xED &&
          params.IPTC_Info.LoadFromBuffer(markers.GetMarkerData(i), markers.GetMarkerLength(i)))
        break;
    if (JpegReadEXIFMarkerHook) {
      for (int32_t i = 0; i < markers.Count(); ++i) {
        if (markers.GetMarkerType(i) != 0xE1) continue;
        if (!JpegReadEXIFMarkerHook(markers.GetMarkerData(i), markers.GetMarkerLength(i), params, progress))
          continue;
        if (params.DpiX == 1 && params.DpiY == 1) {
          const double k = params.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
          params.SetDpiX(common::TruncInt(params.EXIF_XResolution * k));
          params.SetDpiY(common::TruncInt(params.EXIF_YResolution * k));
        }
        if (params.JPEG_EnableAdjustOrientation && !paramsOnly && !progress.IsAborting()) {
          ApplyEXIFOrientation(bitmap, params.EXIF_Orientation);
          params.SetEXIF_Orientation(1);
        }
        break;
      }
    }
    for (int32_t i = 0; i < markers.Count(); ++i) {
      if (markers.GetMarkerType(i) != 0xE1) continue;
      const uint8_t* d = markers.GetMarkerData(i);
      const int32_t n = markers.GetMarkerLength(i);
      if (FindXMPPacket(d, n) && ReadXMPMarker(d, n, params.XMP_Info)) break;
    }
  }
  return int32_t(made.rows);
}

// ---------------------------------------------------------------- writer

struct WriteState {
  jpeg_compress_struct cinfo;
  ErrorMgr err;
  DestMgr dest;
  bool created = false;
  std::vector<uint8_t> buffer;
};

void WriteImpl(WriteState& st, TStream& stream, TRVBitmap& source, TIOParamsVals& params, TRVProgressRec& progress) {
  const int32_t w = source.GetWidth(), h = source.GetHeight();
  jpeg_compress_struct& c = st.cinfo;
  InitErrorMgr(st.err, progress.Aborting);
  c.err = &st.err.pub;
  st.dest.stream = &stream;
  st.dest.progress = &progress;
  const bool cmyk = params.JPEG_ColorSpace == 3 || params.JPEG_ColorSpace == 4;
  if (cmyk) st.buffer.assign(static_cast<size_t>(w) * 4 + 16, 0);
  const bool ok = Guarded(st.err, [&] {
    jpeg_create_compress(&c);
    st.created = true;
    st.dest.pub.init_destination = InitDestination;
    st.dest.pub.empty_output_buffer = EmptyOutputBuffer;
    st.dest.pub.term_destination = TermDestination;
    c.dest = &st.dest.pub;
    if (progress.IsAborting()) return;
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = cmyk ? 4 : 3;
    c.in_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    switch (params.JPEG_ColorSpace) {
      case 1: jpeg_set_colorspace(&c, JCS_GRAYSCALE); break;
      case 2: jpeg_set_colorspace(&c, JCS_YCbCr); break;
      case 3: jpeg_set_colorspace(&c, JCS_CMYK); break;
      case 4: jpeg_set_colorspace(&c, JCS_YCCK); break;
      default: jpeg_set_colorspace(&c, JCS_RGB); break;
    }
    c.density_unit = 1;
    c.X_density = static_cast<UINT16>(std::clamp(params.DpiX > 0 ? params.DpiX : DefaultDpiX, 1, 65535));
    c.Y_density = static_cast<UINT16>(std::clamp(params.DpiY > 0 ? params.DpiY : DefaultDpiY, 1, 65535));
    c.dct_method = DctMethod(params.JPEG_DCTMethod);
    c.optimize_coding = params.JPEG_OptimalHuffman ? TRUE : FALSE;
    c.smoothing_factor = std::clamp(params.JPEG_Smooth, 0, 100);
    jpeg_set_quality(&c, std::clamp(params.JPEG_Quality, 0, 100), TRUE);
    if (params.JPEG_ColorSpace == 2) {
      int hs = 1, vs = 1;
      if (params.JPEG_ChromaSubsampling == 0) hs = 2;
      else if (params.JPEG_ChromaSubsampling == 1) hs = vs = 2;
      c.comp_info[0].h_samp_factor = hs;
      c.comp_info[0].v_samp_factor = vs;
      for (int k = 1; k < 3; ++k) c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
    }
    if (cmyk) c.write_Adobe_marker = TRUE;
    if (params.JPEG_Progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    params.JPEG_MarkerList.SortMarkers();
    for (int32_t i = 0; i < params.JPEG_MarkerList.Count(); ++i) {
      const uint8_t t = params.JPEG_MarkerList.GetMarkerType(i);
      if (t == 0xEE) continue;
      jpeg_write_marker(&c, t, params.JPEG_MarkerList.GetMarkerData(i),
                        static_cast<unsigned>(params.JPEG_MarkerList.GetMarkerLength(i)));
    }
    int32_t lastPer = -1;
    for (int32_t y = 0; y < h && !progress.IsAborting(); ++y) {
      JSAMPROW row = source.GetScanLine(y);
      if (cmyk) {
        ConvertPixelRow(row, 1, st.buffer.data(), &params, w, 2);
        row = st.buffer.data();
      }
      jpeg_write_scanlines(&c, &row, 1);
      if (progress.HasEvent()) {
        const int32_t per = static_cast<int32_t>(int64_t(y + 1) * 100 / h);
        if (per != lastPer) {
          lastPer = per;
          progress.Report(per);
        }
      }
    }
    if (!progress.IsAborting()) jpeg_finish_compress(&c);
  });
  if (!ok) {
    const int code = st.err.code;
    if (st.created) jpeg_destroy_compress(&c);
    st.created = false;
    throw ERVJpegException(MessageText(st.err, code));
  }
}

}  // namespace

int32_t ReadJpegStream(TStream& stream, TStream* tablesStream, TRVBitmap& bitmap, bool nativeFormat,
                       int32_t maxRows, bool readICC, bool dropICCMarkers, bool invertCMYK, bool readMetadata,
                       bool rawYCbCr, bool paramsOnly, TRVProgressRec& progress, TIOParamsVals& params,
                       codecs::TPageEnd* end) {
  ReadState st;
  int32_t rows = 0;
  try {
    rows = ReadImpl(st, stream, tablesStream, bitmap, nativeFormat, maxRows, readICC, dropICCMarkers, invertCMYK,
                    readMetadata, rawYCbCr, paramsOnly, progress, params);
  } catch (const std::exception&) {
    progress.Fail(TRVLoadEnd::Damaged);
    rows = st.rows;
    st.end = codecs::TPageEnd::Damaged;
  }
  if (end) *end = paramsOnly && !progress.IsAborting() ? codecs::TPageEnd::Whole : st.end;
  if (st.created) jpeg_destroy_decompress(&st.cinfo);
  return rows;
}

void WriteJpegStream(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress) {
  std::unique_ptr<TRVBitmap> copy;
  TRVBitmap* src = &bitmap;
  if (bitmap.GetPixelFormat() != rv24RGB) {
    copy = ConvertedCopy(bitmap, rv24RGB);
    if (!copy) {
      progress.SetAborting();
      return;
    }
    src = copy.get();
  }
  if (src->GetWidth() <= 0 || src->GetHeight() <= 0 || src->GetWidth() > 65500 || src->GetHeight() > 65500) {
    progress.SetAborting();
    return;
  }
  WriteState st;
  try {
    WriteImpl(st, stream, *src, params, progress);
  } catch (...) {
    if (st.created) jpeg_destroy_compress(&st.cinfo);
    throw;
  }
  if (st.created) jpeg_destroy_compress(&st.cinfo);
}

int64_t FindJpegSOI(TStream& stream, bool scan) {
  const int64_t pos = stream.GetPosition();
  int64_t found = -1;
  try {
    const int tries = scan ? kSOIScanLimit : 1;
    uint8_t b[3];
    static constexpr uint8_t kStart[3] = {0xFF, 0xD8, 0xFF};
    for (int i = 0; i < tries; ++i) {
      stream.SetPosition(pos + i);
      // Near the end the search reads on only where what is left begins a start of picture: data
      // that run out inside one are a file cut short, other bytes no picture at all.
      const int64_t left = BytesLeft(stream);
      if (left < 3) {
        const int64_t got = left > 0 ? stream.Read(b, left) : 0;
        if (got == left && std::memcmp(b, kStart, size_t(left)) == 0) stream.Read(b + left, 3 - left);
        break;
      }
      if (stream.Read(b, 3) < 3) break;
      if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        found = scan ? pos + i : 0;
        break;
      }
    }
  } catch (const std::exception&) {
    found = -1;
  }
  stream.SetPosition(pos);
  return found;
}

int64_t GetJpegStreamLength(TStream& stream) {
  const int64_t start = stream.GetPosition();
  int64_t result = 0;
  try {
    TBufferedInput in(stream, 8192);
    while (!in.Truncated) {
      if (in.Byte() != 0xFF) continue;
      uint8_t code = in.Byte();
      while (code == 0xFF && !in.Truncated) code = in.Byte();
      if (in.Truncated) break;
      if (code == 0xD9) break;
      if ((code >= 0xC0 && code <= 0xCF) || (code >= 0xDA && code <= 0xFE)) {
        const uint8_t hi = in.Byte(), lo = in.Byte();
        const int32_t len = (hi << 8) | lo;
        if (len >= 2) in.Skip(len - 2);
      }
    }
    result = in.Position() - start;
  } catch (const std::exception&) {
    result = 0;
  }
  stream.SetPosition(start);
  return result;
}

void ReadJpegICCProfile(TStream& stream, TIOParamsVals& params) {
  const int64_t start = stream.GetPosition();
  try {
    TBufferedInput in(stream, 8192);
    std::vector<std::vector<uint8_t>> chunks;
    int32_t count = 0, arrived = 0;
    bool done = false;
    while (!done && !in.Truncated) {
      if (in.Byte() != 0xFF) continue;
      uint8_t code = in.Byte();
      while (code == 0xFF && !in.Truncated) code = in.Byte();
      if (in.Truncated) break;
      if (code < 0xC0 || (code >= 0xD0 && code <= 0xD8)) continue;
      const bool skip = code == 0xC4 || code == 0xC8 || code == 0xCC || (code >= 0xDA && code <= 0xE1) ||
                        (code >= 0xE3 && code <= 0xFE);
      if (!skip && code != 0xE2) break;  // a frame header or the end of the image
      const int32_t len = (in.Byte() << 8) | in.Byte();
      if (len < 2) continue;
      if (skip) {
        in.Skip(len - 2);
        continue;
      }
      std::vector<uint8_t> data(static_cast<size_t>(len - 2));
      if (!in.Bytes(data.data(), len - 2)) break;
      if (len < 16 || !IsICCProfileMarker(data.data(), len - 2)) continue;
      const int32_t seq = data[12], total = data[13];
      if (count == 0 && total > 0) {
        count = total;
        chunks.assign(static_cast<size_t>(count), {});
      }
      // A chunk numbered 0 or past the count belongs to no place of the profile.
      if (seq < 1 || seq > count || !chunks[size_t(seq - 1)].empty()) continue;
      chunks[size_t(seq - 1)].assign(data.begin() + 14, data.end());
      if (++arrived == count) done = true;
    }
    std::vector<uint8_t> profile;
    for (const auto& ch : chunks) profile.insert(profile.end(), ch.begin(), ch.end());
    if (!profile.empty()) params.GetInputICCProfile().LoadFromBuffer(profile.data(), int64_t(profile.size()));
  } catch (const std::exception&) {
  }
  stream.SetPosition(start);
}

}  // namespace rv
