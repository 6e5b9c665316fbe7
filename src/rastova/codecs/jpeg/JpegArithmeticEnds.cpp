#include "rastova/codecs/jpeg/JpegArithmeticEnds.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

#include "rastova/codecs/jpeg/JpegScanHeaders.h"

namespace rv::codecs {

namespace {

// The coder's probability estimates: of each state, the size of the less probable symbol's
// interval, the state after the more and after the less probable one, and whether the latter
// swaps which symbol is more probable. The last is the fixed even estimate signs and refinement
// bits are coded with.
struct TEstimate {
  uint16_t qe;
  uint8_t nextMps, nextLps, swap;
};
constexpr TEstimate kEstimates[114] = {
    {0x5A1D, 1, 1, 1},     {0x2586, 2, 14, 0},    {0x1114, 3, 16, 0},    {0x080B, 4, 18, 0},
    {0x03D8, 5, 20, 0},    {0x01DA, 6, 23, 0},    {0x00E5, 7, 25, 0},    {0x006F, 8, 28, 0},
    {0x0036, 9, 30, 0},    {0x001A, 10, 33, 0},   {0x000D, 11, 35, 0},   {0x0006, 12, 9, 0},
    {0x0003, 13, 10, 0},   {0x0001, 13, 12, 0},   {0x5A7F, 15, 15, 1},   {0x3F25, 16, 36, 0},
    {0x2CF2, 17, 38, 0},   {0x207C, 18, 39, 0},   {0x17B9, 19, 40, 0},   {0x1182, 20, 42, 0},
    {0x0CEF, 21, 43, 0},   {0x09A1, 22, 45, 0},   {0x072F, 23, 46, 0},   {0x055C, 24, 48, 0},
    {0x0406, 25, 49, 0},   {0x0303, 26, 51, 0},   {0x0240, 27, 52, 0},   {0x01B1, 28, 54, 0},
    {0x0144, 29, 56, 0},   {0x00F5, 30, 57, 0},   {0x00B7, 31, 59, 0},   {0x008A, 32, 60, 0},
    {0x0068, 33, 62, 0},   {0x004E, 34, 63, 0},   {0x003B, 35, 32, 0},   {0x002C, 9, 33, 0},
    {0x5AE1, 37, 37, 1},   {0x484C, 38, 64, 0},   {0x3A0D, 39, 65, 0},   {0x2EF1, 40, 67, 0},
    {0x261F, 41, 68, 0},   {0x1F33, 42, 69, 0},   {0x19A8, 43, 70, 0},   {0x1518, 44, 72, 0},
    {0x1177, 45, 73, 0},   {0x0E74, 46, 74, 0},   {0x0BFB, 47, 75, 0},   {0x09F8, 48, 77, 0},
    {0x0861, 49, 78, 0},   {0x0706, 50, 79, 0},   {0x05CD, 51, 48, 0},   {0x04DE, 52, 50, 0},
    {0x040F, 53, 50, 0},   {0x0363, 54, 51, 0},   {0x02D4, 55, 52, 0},   {0x025C, 56, 53, 0},
    {0x01F8, 57, 54, 0},   {0x01A4, 58, 55, 0},   {0x0160, 59, 56, 0},   {0x0125, 60, 57, 0},
    {0x00F6, 61, 58, 0},   {0x00CB, 62, 59, 0},   {0x00AB, 63, 61, 0},   {0x008F, 32, 61, 0},
    {0x5B12, 65, 65, 1},   {0x4D04, 66, 80, 0},   {0x412C, 67, 81, 0},   {0x37D8, 68, 82, 0},
    {0x2FE8, 69, 83, 0},   {0x293C, 70, 84, 0},   {0x2379, 71, 86, 0},   {0x1EDF, 72, 87, 0},
    {0x1AA9, 73, 87, 0},   {0x174E, 74, 72, 0},   {0x1424, 75, 72, 0},   {0x119C, 76, 74, 0},
    {0x0F6B, 77, 74, 0},   {0x0D51, 78, 75, 0},   {0x0BB6, 79, 77, 0},   {0x0A40, 48, 77, 0},
    {0x5832, 81, 80, 1},   {0x4D1C, 82, 88, 0},   {0x438E, 83, 89, 0},   {0x3BDD, 84, 90, 0},
    {0x34EE, 85, 91, 0},   {0x2EAE, 86, 92, 0},   {0x299A, 87, 93, 0},   {0x2516, 71, 86, 0},
    {0x5570, 89, 88, 1},   {0x4CA9, 90, 95, 0},   {0x44D9, 91, 96, 0},   {0x3E22, 92, 97, 0},
    {0x3824, 93, 99, 0},   {0x32B4, 94, 99, 0},   {0x2E17, 86, 93, 0},   {0x56A8, 96, 95, 1},
    {0x4F46, 97, 101, 0},  {0x47E5, 98, 102, 0},  {0x41CF, 99, 103, 0},  {0x3C3D, 100, 104, 0},
    {0x375E, 93, 99, 0},   {0x5231, 102, 105, 0}, {0x4C0F, 103, 106, 0}, {0x4639, 104, 107, 0},
    {0x415E, 99, 103, 0},  {0x5627, 106, 105, 1}, {0x50E7, 107, 108, 0}, {0x4B85, 103, 109, 0},
    {0x5597, 109, 110, 0}, {0x504F, 107, 111, 0}, {0x5A10, 111, 110, 1}, {0x5522, 109, 112, 0},
    {0x59EB, 111, 112, 1}, {0x5A1D, 113, 113, 0}};
constexpr uint8_t kFixed = 113;

// A statistics bin (its state, the more probable symbol in the top bit) after each symbol.
struct TNextStates {
  uint8_t afterMps[256], afterLps[256];
};
constexpr TNextStates MakeNextStates() {
  TNextStates t{};
  for (int sv = 0; sv < 256; ++sv) {
    const TEstimate& e = kEstimates[(sv & 0x7F) < 114 ? (sv & 0x7F) : 0];
    t.afterMps[sv] = uint8_t((sv & 0x80) | e.nextMps);
    t.afterLps[sv] = uint8_t(((sv & 0x80) ^ (e.swap ? 0x80 : 0)) | e.nextLps);
  }
  return t;
}
constexpr TNextStates kNext = MakeNextStates();

// How many times `a` (below 0x8000, not 0) is doubled to be 0x8000 at least.
int Shifts(uint32_t a) { return __builtin_clz(a) - 16; }

// The encoder of the decisions decoded, whose bytes are checked against the segment's as they
// come (the file's bytes wait in `file` until the encoder has written as far).
class TEncoder {
 public:
  void Reset() {
    c_ = 0;
    ct_ = 11;
    buffer_ = -1;
    ffs_ = zeros_ = written_ = 0;
  }
  // Codes a decision the decoder made: the decoder and the encoder split the interval alike and
  // keep the same size of it, so the decoder tells the encoder whether the decision took the
  // upper part (`lower`, the size of the lower part, added to the interval's base; 0 when not)
  // and how many times the interval was then doubled.
  void Code(uint32_t lower, int shifts) {
    c_ += lower;
    if (shifts < ct_) {
      c_ <<= shifts;
      ct_ -= shifts;
      return;
    }
    // A byte out for every eight bits.
    while (shifts > 0) {
      const int take = std::min(shifts, ct_);
      c_ <<= take;
      ct_ -= take;
      shifts -= take;
      if (ct_ == 0) {
        ByteOut();
        ct_ = 8;
      }
    }
  }
  // Ends the segment: the value of the final interval with the most trailing zero bits, its
  // bytes up to the last nonzero one.
  void Flush(uint32_t a) {
    const uint32_t t = (a - 1 + c_) & 0xFFFF0000u;
    c_ = t < c_ ? t + 0x8000 : t;
    c_ <<= ct_;
    ByteOut();
    c_ <<= 8;
    ByteOut();
    if (buffer_ >= 0) Emit(uint8_t(buffer_));
    for (; ffs_ > 0; --ffs_) Emit(0xFF);
    buffer_ = -1;
  }
  // The bytes written (zero bytes not followed by another left out), and whether they are the
  // file's as far as they go.
  int64_t Written() const { return written_; }
  bool matches = true;
  // The file's data bytes of the segment not yet compared, with where each ends in the file (a
  // stuffed 0xFF with its zero byte), and where the last one compared ends.
  // (A vector read from `head`, its compared bytes dropped now and then: the encoder lags the
  // decoder by a few bytes but for runs of zero and 0xFF bytes.)
  std::vector<std::pair<uint8_t, int64_t>> file;
  size_t head = 0;
  int64_t matchedEnd = -1;
  void ClearFile() {
    file.clear();
    head = 0;
  }

 private:
  void ByteOut() {
    const uint32_t t = c_ >> 19;
    if (t > 0xFF) {
      // A carry into the byte held and the 0xFF bytes after it.
      if (buffer_ >= 0) Emit(uint8_t(buffer_ + 1));
      for (; ffs_ > 0; --ffs_) Emit(0x00);
      buffer_ = int(t & 0xFF);
    } else if (t == 0xFF) {
      ++ffs_;
    } else {
      if (buffer_ >= 0) Emit(uint8_t(buffer_));
      for (; ffs_ > 0; --ffs_) Emit(0xFF);
      buffer_ = int(t);
    }
    c_ &= 0x7FFFF;
  }
  void Emit(uint8_t b) {
    if (b == 0) {
      ++zeros_;
      return;
    }
    for (; zeros_ > 0; --zeros_) Compare(0);
    Compare(b);
  }
  void Compare(uint8_t b) {
    ++written_;
    if (!matches) return;
    if (head == file.size() || file[head].first != b) {
      matches = false;
      ClearFile();
      return;
    }
    matchedEnd = file[head].second;
    if (++head >= 4096 && 2 * head >= file.size()) {
      file.erase(file.begin(), file.begin() + std::ptrdiff_t(head));
      head = 0;
    }
  }
  uint32_t c_ = 0;
  int ct_ = 11, buffer_ = -1;
  int64_t ffs_ = 0, zeros_ = 0, written_ = 0;
};

// A segment's decoder over the file's bytes, with zero bytes past its marker; each decision is
// coded again by `encoder`.
class TDecoder {
 public:
  TDecoder(TJpegStreamBytes& bytes, TEncoder& encoder) : bytes_(bytes), encoder_(encoder) {}
  void Start() {
    marker_ = false;
    zerosRead = 0;
    dataEnd = bytes_.Offset();
    encoder_.Reset();
    encoder_.matches = true;
    encoder_.ClearFile();
    encoder_.matchedEnd = start_;
    a_ = 0x10000;
    c_ = uint32_t(Byte()) << 8;
    c_ |= uint32_t(Byte());
    ct_ = 0;
  }
  // The common decision first: the more probable symbol, the interval large enough still (the
  // encoder's interval shrinks alike, its base stays). Both inline at every decision of a block
  // (a call a decision cost a few per cent of the walk).
  __attribute__((always_inline)) int Decode(uint8_t& state) {
    ++decisions;
    const int sv = state;
    const uint32_t a = a_ - kEstimates[sv & 0x7F].qe;
    if ((a >= 0x8000) & ((c_ >> ct_) < a)) {
      a_ = a;
      return sv >> 7;
    }
    return DecodeRenormalised(state);
  }
  __attribute__((always_inline)) int DecodeRenormalised(uint8_t& state) {
    const int sv = state;
    const uint32_t qe = kEstimates[sv & 0x7F].qe;
    uint32_t a = a_ - qe;
    bool isMps;
    uint32_t lower = 0;
    if ((c_ >> ct_) < a) {
      isMps = a >= qe;
    } else {
      c_ -= a << ct_;
      lower = a;
      isMps = a < qe;
      a = qe;
    }
    state = isMps ? kNext.afterMps[sv] : kNext.afterLps[sv];
    const int n = Shifts(a);
    a_ = a << n;
    encoder_.Code(lower, n);
    if (n <= ct_) {
      ct_ -= n;
    } else {
      // A byte in for every eight bits (two at most: the interval is doubled 15 times at most).
      int left = n - ct_;
      do {
        c_ = (c_ << 8) | uint32_t(Byte());
        const int take = std::min(left, 8);
        ct_ = 8 - take;
        left -= take;
      } while (left > 0);
    }
    return (sv >> 7) ^ int(!isMps);
  }
  // Reads on to the marker that ends the segment (its bytes are the segment's too), leaving it
  // next. Then codes the decisions' end, which the comparison ends with.
  void Finish() {
    const int64_t zeros = zerosRead;
    while (!marker_) Byte();
    zerosRead = std::max(zeros, zerosRead - 1);
    encoder_.Flush(a_);
  }
  // Just after the bytes the encoder wrote, when they are the segment's first bytes; -1 if not.
  int64_t EncodedEnd() const { return encoder_.matches ? encoder_.matchedEnd : -1; }
  // Whether the segment's bytes after those the encoder wrote are all zero.
  bool ZerosAfter() const {
    return encoder_.matches && std::all_of(encoder_.file.begin() + std::ptrdiff_t(encoder_.head), encoder_.file.end(),
                                           [](const std::pair<uint8_t, int64_t>& b) { return b.first == 0; });
  }
  bool AtStreamEnd() const { return streamEnd_; }
  int64_t MarkerAt() const { return markerAt_; }
  int64_t zerosRead = 0, dataEnd = -1, decisions = 0;
  void SetStart(int64_t at) { start_ = at; }

 private:
  // The segment's next data byte; a zero past its marker.
  int Byte() {
    if (marker_) {
      ++zerosRead;
      return 0;
    }
    int b = bytes_.Next();
    if (b == 0xFF) {
      const int64_t ff = bytes_.Offset() - 1;
      int c = bytes_.Next();
      while (c == 0xFF) c = bytes_.Next();
      if (c == 0x00) {
        Take(0xFF);
        return 0xFF;
      }
      // A marker (or the stream's end): the data are done.
      if (c >= 0) bytes_.Back();
      marker_ = true;
      markerAt_ = ff;
      streamEnd_ = c < 0;
      // (The fill bytes stay behind: the marker is read from its code.)
      ++zerosRead;
      return 0;
    }
    if (b < 0) {
      marker_ = true;
      markerAt_ = bytes_.Offset();
      streamEnd_ = true;
      ++zerosRead;
      return 0;
    }
    Take(uint8_t(b));
    return b;
  }
  void Take(uint8_t b) {
    dataEnd = bytes_.Offset();
    if (encoder_.matches) encoder_.file.emplace_back(b, dataEnd);
  }
  TJpegStreamBytes& bytes_;
  TEncoder& encoder_;
  uint32_t c_ = 0, a_ = 0x10000;
  int ct_ = 0;
  bool marker_ = false, streamEnd_ = false;
  int64_t markerAt_ = -1, start_ = 0;
};

}  // namespace

TArithmeticScanEnds ArithmeticScanEnds(TStream& stream, int64_t blockLimit, const std::atomic<bool>* giveUp) {
  TArithmeticScanEnds out;
  TJpegStreamBytes bytes(stream);
  TEncoder encoder;
  TDecoder d(bytes, encoder);
  // Quantisation steps in zigzag order; conditioning of the DC (lower, upper bound) and AC tables.
  int32_t quant[4][64];
  for (auto& q : quant) std::fill(q, q + 64, 1);
  int dcL[4] = {0, 0, 0, 0}, dcU[4] = {1, 1, 1, 1}, acK[4] = {5, 5, 5, 5};
  TJpegFrame frame;
  bool progressive = false, framed = false;
  uint32_t restartInterval = 0;
  const auto stop = [&] {
    if (out.segments.empty() || out.segments.back().whole) out.segments.push_back({});
    out.decisions = d.decisions;
    return out;
  };
  const auto notFollowed = [&] {
    out.followed = false;
    out.segments.clear();
    return out;
  };
  if (bytes.Next() != 0xFF || bytes.Next() != 0xD8) return notFollowed();
  int found = -1;
  for (;;) {
    int b = found;
    if (b < 0) {
      b = NextJpegMarker(bytes);
      // (A stream that lacks its end marker after whole scans: whether scans are missing is
      // told by the decoder.)
      if (b < 0) {
        if (!framed) return notFollowed();
        out.decisions = d.decisions;
        return out;
      }
    }
    found = -1;
    const int code = b;
    if (code == 0xD9) {
      out.decisions = d.decisions;
      return out;
    }
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) return stop();
    std::vector<uint8_t> body;
    if (!ReadJpegSegment(bytes, body)) return stop();
    if (code == 0xDB) {
      for (size_t at = 0; at < body.size();) {
        const size_t wide = (body[at] >> 4) ? 2 : 1;
        if (body.size() - at < 1 + 64 * wide) return stop();
        int32_t* q = quant[body[at] & 3];
        for (size_t k = 0; k < 64; ++k)
          q[k] = std::max<int32_t>(
              wide == 2 ? body[at + 1 + 2 * k] << 8 | body[at + 2 + 2 * k] : body[at + 1 + k], 1);
        at += 1 + 64 * wide;
      }
    } else if (code == 0xCC) {
      for (size_t at = 0; at + 1 < body.size(); at += 2) {
        const int cls = body[at] >> 4, id = body[at] & 3;
        if (cls == 0) {
          dcL[id] = body[at + 1] & 15;
          dcU[id] = body[at + 1] >> 4;
        } else {
          acK[id] = body[at + 1];
        }
      }
    } else if (code == 0xDD) {
      if (body.size() < 2) return stop();
      restartInterval = uint32_t(body[0]) << 8 | body[1];
    } else if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      // Arithmetic-coded sequential and progressive frames of DCT blocks of 8-bit samples only.
      if ((code != 0xC9 && code != 0xCA) || framed || body.size() < 6 || body[0] != 8) return notFollowed();
      framed = true;
      out.followed = true;
      progressive = code == 0xCA;
      if (!frame.Read(body, blockLimit, progressive)) return notFollowed();
    } else if (code == 0xDA) {
      if (!framed) return notFollowed();
      if (body.empty()) return stop();
      const size_t n = body[0];
      if (n < 1 || n > 4 || body.size() < 1 + 2 * n + 3) return stop();
      struct TInScan {
        TJpegFrameComponent* comp;
        int dcTable, acTable;
        int32_t pred;
        int dcContext;
      };
      std::vector<TInScan> in;
      for (size_t i = 0; i < n; ++i) {
        TJpegFrameComponent* c = frame.Find(body[1 + 2 * i]);
        if (!c) return stop();
        c->Latch(quant);
        in.push_back({c, body[2 + 2 * i] >> 4 & 3, body[2 + 2 * i] & 3, 0, 0});
      }
      const int ss = progressive ? body[1 + 2 * n] : 0, se = progressive ? body[2 + 2 * n] : 63;
      const int ah = progressive ? body[3 + 2 * n] >> 4 : 0, al = progressive ? body[3 + 2 * n] & 15 : 0;
      if (se > 63 || ss > se || (progressive && ss > 0 && n != 1) || (progressive && ss == 0 && se != 0))
        return stop();
      // The statistics of the scan: 64 bins a DC table (49 used), 256 an AC table (245 used).
      uint8_t dcStats[4][64], acStats[4][256];
      uint8_t fixed = kFixed;
      const auto resetStats = [&] {
        for (auto& s : dcStats) std::fill(s, s + 64, 0);
        for (auto& s : acStats) std::fill(s, s + 256, 0);
        for (TInScan& s : in) {
          s.pred = 0;
          s.dcContext = 0;
        }
      };
      bool whole = true;
      // Coefficients past what 8-bit samples give are no encoder's: decoded from damaged bytes.
      const auto inRange = [&](const TInScan& s, int k, int64_t value) {
        if (!CoefficientOfEightBitSamples(value, s.comp->steps[k], al)) whole = false;
      };
      const auto decodeDc = [&](TInScan& s, bool& failed) {
        uint8_t* stats = dcStats[s.dcTable];
        uint8_t* st = stats + s.dcContext;
        if (!d.Decode(*st)) {
          s.dcContext = 0;
          return 0;
        }
        // Its sign, then the class of its magnitude less 1 (which conditions the bins of the next
        // difference), then the magnitude's bits below the class's.
        const int sign = d.Decode(st[1]);
        int32_t m = 0;
        {
          uint8_t* p = st + 2 + sign;
          if (d.Decode(*p)) {
            m = 1;
            p = stats + 20;
            while (d.Decode(*p)) {
              m <<= 1;
              if (m == 0x8000) {
                failed = true;
                return 0;
              }
              ++p;
            }
          }
          const int L = dcL[s.dcTable], U = dcU[s.dcTable];
          if (m < ((1 << L) >> 1))
            s.dcContext = 0;
          else if (m > ((1 << U) >> 1))
            s.dcContext = 12 + sign * 4;
          else
            s.dcContext = 4 + sign * 4;
          int32_t v = m;
          p += 14;
          while (m >>= 1)
            if (d.Decode(*p)) v |= m;
          m = v;
        }
        const int32_t diff = m + 1;
        return sign ? -diff : diff;
      };
      // Decodes a block; true when a first pass coded something of it (a DC difference other than
      // 0, or an AC coefficient).
      const auto decodeBlock = [&](TInScan& s, int64_t bx, int64_t by) -> bool {
        uint64_t unkept = 0;
        uint64_t& nz = s.comp->nonzero.empty() ? unkept : s.comp->nonzero[size_t(by * s.comp->gridWide + bx)];
        bool failed = false, coded = false;
        if (!progressive || (ss == 0 && ah == 0)) {
          const int32_t diff = decodeDc(s, failed);
          coded = diff != 0;
          s.pred += diff;
          inRange(s, 0, int64_t(s.pred) * (int64_t(1) << al));
          if (failed) whole = false;
          if (progressive) return coded;
        } else if (ss == 0) {
          d.Decode(fixed);
          return false;
        }
        const int first = progressive ? ss : 1, last = progressive ? se : 63;
        uint8_t* ac = acStats[s.acTable];
        if (!progressive || ah == 0) {
          for (int k = first; k <= last; ++k) {
            uint8_t* st = ac + 3 * (k - 1);
            if (d.Decode(*st)) break;  // the end of the block
            while (!d.Decode(st[1])) {
              st += 3;
              if (++k > last) {
                whole = false;
                return true;
              }
            }
            coded = true;
            d.Decode(fixed);  // the sign
            st += 2;
            int32_t m = 0;
            if (d.Decode(*st)) {
              m = 1;
              if (d.Decode(*st)) {
                m = 2;
                st = ac + (k <= acK[s.acTable] ? 189 : 217);
                while (d.Decode(*st)) {
                  m <<= 1;
                  if (m == 0x8000) {
                    whole = false;
                    return true;
                  }
                  ++st;
                }
              }
            }
            int32_t v = m;
            st += 14;
            while (m >>= 1)
              if (d.Decode(*st)) v |= m;
            ++v;
            inRange(s, k, int64_t(v) << al);
            nz |= uint64_t(1) << k;
          }
          return coded;
        }
        // A refinement: a correction bit of each coefficient already nonzero, and the
        // coefficients that become nonzero, up to the block's end after the last nonzero one.
        int lastNonzero = se;
        while (lastNonzero > 0 && !(nz >> lastNonzero & 1)) --lastNonzero;
        for (int k = ss; k <= se; ++k) {
          uint8_t* st = ac + 3 * (k - 1);
          if (k > lastNonzero && d.Decode(*st)) break;
          for (;;) {
            if (nz >> k & 1) {
              d.Decode(st[2]);
              break;
            }
            if (d.Decode(st[1])) {
              d.Decode(fixed);
              nz |= uint64_t(1) << k;
              break;
            }
            st += 3;
            if (++k > se) {
              whole = false;
              return false;
            }
          }
        }
        return false;
      };
      const TJpegScanUnits<TInScan> scanUnits(frame, in);
      const int64_t units = scanUnits.count;
      const auto decodeUnit = [&](int64_t u) {
        scanUnits.ForEachBlock(u, [&](TInScan& s, int64_t x, int64_t y) {
          // A block of a unit past the component's edge holds no sample: an encoder codes it as the
          // block before it (no AC coefficient, its DC difference 0). One that holds more, decoded
          // from zeros past the segment's data, is made up of them.
          if (decodeBlock(s, x, y) && (x >= s.comp->blocksWide || y >= s.comp->blocksHigh) && d.zerosRead > 0)
            whole = false;
        });
      };
      // The segments of the scan, each decoded from its statistics and decoder reset.
      int expected = 0;
      bool ended = false;
      for (int64_t u = 0; u < units && whole;) {
        resetStats();
        d.SetStart(bytes.Offset());
        d.Start();
        const int64_t end = restartInterval ? std::min<int64_t>(units, u + restartInterval) : units;
        for (; u < end && whole; ++u) {
          if ((u & 1023) == 0 && giveUp && giveUp->load(std::memory_order_relaxed)) return {};
          decodeUnit(u);
        }
        d.Finish();
        TArithmeticSegmentEnd seg;
        seg.markerAt = d.MarkerAt();
        seg.dataEnd = d.dataEnd;
        seg.zerosRead = d.zerosRead;
        seg.encodedEnd = d.EncodedEnd();
        seg.zerosAfter = d.ZerosAfter();
        seg.whole = whole && seg.encodedEnd >= 0;
        // The marker that ends the segment: a restart, in order, between intervals; another after
        // the last.
        int m = -1;
        if (!d.AtStreamEnd()) m = bytes.Next();
        if (u < units) {
          seg.restart = true;
          if (m != 0xD0 + expected) seg.whole = false;
          expected = (expected + 1) & 7;
        } else {
          if (m >= 0xD0 && m <= 0xD7) seg.whole = false;
          found = m;
          ended = true;
        }
        whole = seg.whole;
        out.segments.push_back(seg);
        if (m < 0) {
          if (!whole) return stop();
          out.decisions = d.decisions;
          return out;
        }
        if (!whole && !ended) {
          // On to the marker after the scan.
          found = m >= 0xD0 && m <= 0xD7 ? -1 : m;
          ended = true;
        }
      }
      if (!whole) return stop();
    }
  }
}

}  // namespace rv::codecs
