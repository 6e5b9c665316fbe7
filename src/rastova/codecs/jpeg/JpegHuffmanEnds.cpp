#include "rastova/codecs/jpeg/JpegHuffmanEnds.h"

#include <algorithm>
#include <cstdlib>

#include "rastova/codecs/jpeg/JpegScanHeaders.h"

namespace rv::codecs {

namespace {

using TBytes = TJpegStreamBytes;

struct THuffTable {
  bool defined = false;
  int32_t maxCode[18] = {};
  int32_t valPtr[17] = {};
  int32_t minCode[17] = {};
  uint8_t values[256] = {};
};

// A scan's decoder, bit by bit over the coded data.
class TScanDecoder {
 public:
  explicit TScanDecoder(TBytes& bytes) : bytes_(bytes) {}
  bool failed = false;  // a marker met, a code the table lacks, a run past the band

  int Bit() {
    if (left_ == 0) {
      if (marker_) {
        failed = true;
        return 0;
      }
      int b = bytes_.Next();
      if (b == 0xFF) {
        int c = bytes_.Next();
        if (c != 0x00) {
          // A marker (or the stream's end): the data are done.
          if (c >= 0) bytes_.Back();
          bytes_.Back();
          b = -1;
        }
      }
      if (b < 0) {
        marker_ = true;
        failed = true;
        return 0;
      }
      byte_ = b;
      left_ = 8;
      end_ = bytes_.Offset();
    }
    --left_;
    return (byte_ >> left_) & 1;
  }
  int32_t Bits(int n) {
    int32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  int32_t Extend(int s) {
    if (s == 0) return 0;
    const int32_t v = Bits(s);
    return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
  }
  int Decode(const THuffTable& t) {
    int32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
      code = (code << 1) | Bit();
      if (failed) return 0;
      if (code <= t.maxCode[len]) return t.values[(t.valPtr[len] + code - t.minCode[len]) & 0xFF];
    }
    failed = true;
    return 0;
  }
  // The bits left in the byte taken last are all 1s (the padding of a whole segment's end).
  bool Padded() const { return left_ == 0 || (byte_ & ((1 << left_) - 1)) == (1 << left_) - 1; }
  // Past the byte taken last; the next bits come from the next byte.
  void Align() { left_ = 0; }
  int64_t DataEnd() const { return end_; }
  void StartAt(int64_t offset) { end_ = offset; }

 private:
  TBytes& bytes_;
  int byte_ = 0, left_ = 0;
  bool marker_ = false;
  int64_t end_ = -1;
};

bool BuildTable(THuffTable& t, const uint8_t counts[16], const uint8_t* values, int total) {
  int32_t code = 0, k = 0;
  for (int len = 1; len <= 16; ++len) {
    t.valPtr[len] = k;
    t.minCode[len] = code;
    code += counts[len - 1];
    k += counts[len - 1];
    t.maxCode[len] = counts[len - 1] ? code - 1 : -1;
    // Codes of a length past what the length holds: no table.
    if (code > (1 << len)) return false;
    code <<= 1;
  }
  t.maxCode[17] = 0x7FFFFFFF;
  std::copy(values, values + total, t.values);
  t.defined = true;
  return true;
}

}  // namespace

std::vector<THuffmanScanEnd> HuffmanScanEnds(TStream& stream, int64_t blockLimit) {
  std::vector<THuffmanScanEnd> ends;
  TBytes bytes(stream);
  THuffTable dc[4], ac[4];
  int32_t dcSteps[4] = {1, 1, 1, 1};
  TJpegFrame frame;
  // Of each frame component: the quantisation step of its DC coefficient when the frame began.
  std::vector<int32_t> dcStepOf;
  bool progressive = false, framed = false;
  uint32_t restartInterval = 0;
  const auto stop = [&] {
    ends.push_back({});
    return ends;
  };
  if (bytes.Next() != 0xFF || bytes.Next() != 0xD8) return stop();
  // The code of the marker a scan's end found, when one was.
  int found = -1;
  for (;;) {
    // The next marker: 0xFF bytes, then its code.
    int b = found;
    if (b < 0) {
      b = NextJpegMarker(bytes);
      if (b < 0) return stop();
    }
    found = -1;
    const int code = b;
    if (code == 0xD9) return ends;
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) return stop();
    std::vector<uint8_t> body;
    if (!ReadJpegSegment(bytes, body)) return stop();
    if (code == 0xC4) {
      for (size_t at = 0; at < body.size();) {
        if (body.size() - at < 17) return stop();
        const int cls = body[at] >> 4, id = body[at] & 15;
        int total = 0;
        for (int i = 0; i < 16; ++i) total += body[at + 1 + size_t(i)];
        if (cls > 1 || id > 3 || total > 256 || body.size() - at - 17 < size_t(total)) return stop();
        if (!BuildTable(cls ? ac[id] : dc[id], &body[at + 1], &body[at + 17], total)) return stop();
        at += 17 + size_t(total);
      }
    } else if (code == 0xDB) {
      for (size_t at = 0; at < body.size();) {
        const size_t wide = (body[at] >> 4) ? 2 : 1;
        if (body.size() - at < 1 + 64 * wide) return stop();
        dcSteps[body[at] & 3] = std::max<int32_t>(wide == 2 ? body[at + 1] << 8 | body[at + 2] : body[at + 1], 1);
        at += 1 + 64 * wide;
      }
    } else if (code == 0xDD) {
      if (body.size() < 2) return stop();
      restartInterval = uint32_t(body[0]) << 8 | body[1];
    } else if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      // Huffman-coded sequential and progressive frames of DCT blocks only.
      if ((code != 0xC0 && code != 0xC1 && code != 0xC2) || framed || body.size() < 6 || body[0] != 8) return stop();
      framed = true;
      progressive = code == 0xC2;
      if (!frame.Read(body, blockLimit, progressive)) return stop();
      for (const TJpegFrameComponent& c : frame.comps) dcStepOf.push_back(dcSteps[c.quant]);
    } else if (code == 0xDA) {
      if (!framed || body.empty()) return stop();
      const size_t n = body[0];
      if (n < 1 || n > 4 || body.size() < 1 + 2 * n + 3) return stop();
      struct TInScan {
        TJpegFrameComponent* comp;
        int32_t dcStep;
        const THuffTable *dcTable, *acTable;
        int32_t pred;
      };
      std::vector<TInScan> in;
      for (size_t i = 0; i < n; ++i) {
        TJpegFrameComponent* c = frame.Find(body[1 + 2 * i]);
        if (!c) return stop();
        in.push_back({c, dcStepOf[size_t(c - frame.comps.data())], &dc[body[2 + 2 * i] >> 4 & 3],
                      &ac[body[2 + 2 * i] & 3], 0});
      }
      const int ss = body[1 + 2 * n], se = body[2 + 2 * n], ah = body[3 + 2 * n] >> 4, al = body[3 + 2 * n] & 15;
      const bool dcScan = !progressive || ss == 0;
      const bool acScan = !progressive || ss > 0;
      if (se > 63 || ss > se || (progressive && ss > 0 && n != 1)) return stop();
      for (const TInScan& s : in)
        if ((dcScan && !(progressive && ah != 0) && !s.dcTable->defined) || (acScan && !s.acTable->defined))
          return stop();
      TScanDecoder d(bytes);
      d.StartAt(bytes.Offset());
      bool whole = true;
      int32_t eobRun = 0;
      // (`beyond`: a block past the scan's, whose coefficients are kept nowhere.)
      bool beyond = false;
      const auto decodeBlock = [&](TInScan& s, int64_t bx, int64_t by) {
        uint64_t unkept = 0;
        uint64_t& nz = s.comp->nonzero.empty() || beyond ? unkept
                                                          : s.comp->nonzero[size_t(by * s.comp->gridWide + bx)];
        // A DC coefficient is eight times the mean of the block's samples less 128: from -1,024
        // to 1,016, quantised with rounding. The predictor of a scan whose decoder lost its way
        // and found it again is off by what the lost blocks added, often past that.
        const auto dcInRange = [&] {
          if (int64_t(std::abs(s.pred)) * (int64_t(1) << al) * s.dcStep > 1024 + s.dcStep) whole = false;
        };
        if (!progressive) {
          s.pred += d.Extend(d.Decode(*s.dcTable) & 15);
          dcInRange();
          for (int k = 1; k < 64 && !d.failed;) {
            const int rs = d.Decode(*s.acTable), r = rs >> 4, sz = rs & 15;
            if (sz == 0 && r != 15) break;
            k += r;
            if (sz == 0) {
              if (k + 1 > 64) whole = false;
              ++k;
              continue;
            }
            if (k > 63) whole = false;
            d.Bits(sz);
            ++k;
          }
        } else if (ss == 0) {
          if (ah == 0) {
            s.pred += d.Extend(d.Decode(*s.dcTable) & 15);
            dcInRange();
          } else {
            d.Bit();
          }
        } else if (ah == 0) {
          if (eobRun > 0) {
            --eobRun;
            return;
          }
          for (int k = ss; k <= se && !d.failed;) {
            const int rs = d.Decode(*s.acTable), r = rs >> 4, sz = rs & 15;
            if (sz == 0 && r != 15) {
              eobRun = (1 << r) - 1;
              if (r) eobRun += d.Bits(r);
              break;
            }
            k += r;
            if (sz == 0) {
              if (k + 1 > se + 1) whole = false;
              ++k;
              continue;
            }
            if (k > se) {
              whole = false;
              break;
            }
            d.Bits(sz);
            nz |= uint64_t(1) << k;
            ++k;
          }
        } else {
          int k = ss;
          if (eobRun == 0) {
            for (; k <= se && !d.failed; ++k) {
              const int rs = d.Decode(*s.acTable);
              int r = rs >> 4;
              const int sz = rs & 15;
              if (sz != 0) {
                if (sz != 1) whole = false;
                d.Bit();
              } else if (r != 15) {
                eobRun = 1 << r;
                if (r) eobRun += d.Bits(r);
                break;
              }
              // Over the coefficients already nonzero (a correction bit each) and r zero ones.
              do {
                if (nz >> k & 1) {
                  d.Bit();
                } else if (--r < 0) {
                  break;
                }
                ++k;
              } while (k <= se);
              if (sz != 0) {
                if (k > se) {
                  whole = false;
                  break;
                }
                nz |= uint64_t(1) << k;
              }
            }
          }
          if (eobRun > 0) {
            for (; k <= se; ++k)
              if (nz >> k & 1) d.Bit();
            --eobRun;
          }
        }
      };
      const TJpegScanUnits<TInScan> scanUnits(frame, in);
      const int64_t units = scanUnits.count;
      const auto decodeUnit = [&](int64_t u) { scanUnits.ForEachBlock(u, decodeBlock); };
      int expected = 0;
      for (int64_t u = 0; u < units && whole && !d.failed; ++u) {
        if (restartInterval && u > 0 && u % restartInterval == 0) {
          // The interval's data end padded, and its restart marker follows at once.
          if (!d.Padded()) whole = false;
          d.Align();
          if (bytes.Next() != 0xFF) {
            whole = false;
            break;
          }
          int m = bytes.Next();
          while (m == 0xFF) m = bytes.Next();
          if (m != 0xD0 + expected) {
            whole = false;
            break;
          }
          expected = (expected + 1) & 7;
          for (TInScan& s : in) s.pred = 0;
          eobRun = 0;
        }
        decodeUnit(u);
      }
      THuffmanScanEnd end;
      end.whole = whole && !d.failed && d.Padded();
      end.dataEnd = d.DataEnd();
      // Whether the marker follows the bits taken: the next byte begins it, the bits left in the
      // last one all 1s.
      const auto atMarker = [&] {
        if (!d.Padded()) return false;
        const int c = bytes.Next();
        if (c != 0xFF) {
          if (c >= 0) bytes.Back();
          return false;
        }
        const int m = bytes.Next();
        if (m >= 0) bytes.Back();
        bytes.Back();
        return m != 0x00;
      };
      // Bytes between the data's end and the marker that decode as more whole blocks of the scan,
      // up to the marker, are the rest of a scan whose decoder lost its way and ended early (an
      // encoder's data end where its blocks end): no bytes added to a whole file.
      if (end.whole && !atMarker()) {
        beyond = true;
        for (int64_t u = 0; u < units && whole && !d.failed; ++u) {
          decodeUnit(u);
          if (whole && !d.failed && atMarker()) {
            end.whole = false;
            break;
          }
        }
      }
      // On to the marker that ends the scan: the first 0xFF byte of a marker other than a
      // restart, past bytes of no block.
      for (;;) {
        int c = bytes.Next();
        if (c < 0) return stop();
        if (c != 0xFF) continue;
        const int64_t ff = bytes.Offset() - 1;
        do {
          c = bytes.Next();
        } while (c == 0xFF);
        if (c < 0) return stop();
        if (c == 0x00) continue;
        if (c >= 0xD0 && c <= 0xD7) {
          end.whole = false;
          continue;
        }
        end.markerAt = ff;
        found = c;
        break;
      }
      ends.push_back(end);
    }
  }
}

}  // namespace rv::codecs
