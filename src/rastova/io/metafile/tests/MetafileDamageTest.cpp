// Damaged metafiles: truncated, sizes and counts that lie, offsets out of the record, mutated
// bytes. A damaged record chain refuses the file at loading; a record whose contents do not fit
// is skipped while the rest draws. Never a crash, and no allocation the bytes cannot justify.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/tests/support/AllocationWatch.h"
#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/io/metafile/tests/MetafileTestTools.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::metatest {
namespace {

// Copies rather than casts, so `at` need not be aligned; nothing checks the bound, so the caller
// keeps at + 4 within the buffer. The value is in the machine's byte order.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// Writes in place with the same unchecked bound as Get32. Put16 serves the 16-bit fields of WMF
// records.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// The offset of the first EMF record of the type.
size_t FindEmfRecord(const std::vector<uint8_t>& b, uint32_t type) {
  // Walks the chain by each record's size, stored 4 bytes into the record. It is only used on the
  // undamaged samples, whose sizes lead from record to record up to the end.
  for (size_t at = 0; at + 8 <= b.size(); at += Get32(b, at + 4))
    if (Get32(b, at) == type) return at;
  // ADD_FAILURE marks the test failed but lets it go on. The 0 returned then points the damage at
  // the header record instead.
  ADD_FAILURE() << "no record " << type;
  return 0;
}

// The offset of the first WMF record whose function's low byte is `type` (after the 22-byte
// placeable and the 18-byte headers).
size_t FindWmfRecord(const std::vector<uint8_t>& b, uint8_t type) {
  // A WMF record's size counts 16-bit words, hence the doubling; the function's low byte sits 4
  // bytes in. The walk starts at 40, which is 22 + 18.
  for (size_t at = 40; at + 6 <= b.size(); at += size_t(Get32(b, at)) * 2)
    if (b[at + 4] == type) return at;
  ADD_FAILURE() << "no record " << int(type);
  return 0;
}

// One damaged file: its name, used in every failure message; its bytes; and whether loading it
// must succeed.
struct Damage {
  std::string what;
  std::vector<uint8_t> bytes;
  bool loads;  // the record chain holds: the file loads, and the damaged record is skipped
};

// Each damage is a copy of the good sample with one change. Those that break the chain of record
// sizes expect loading to fail; those that leave the chain whole expect a load in which only the
// damaged record is skipped.
std::vector<Damage> EmfDamages() {
  const std::vector<uint8_t> good = SampleEmf();
  std::vector<Damage> out;
  // Copies `good` for each case, so every damage is tested alone and never on top of an earlier
  // one.
  auto add = [&](std::string what, bool loads, auto&& change) {
    std::vector<uint8_t> b = good;
    change(b);
    out.push_back({std::move(what), std::move(b), loads});
  };
  // The header record's own size, stored 4 bytes in, is also the offset of the first record after
  // it.
  const size_t header = Get32(good, 4);
  add("cut inside the header", false, [](auto& b) { b.resize(60); });
  // header + 12 passes the next record's 8-byte type and size by 4 bytes, so the cut falls inside
  // that record.
  add("cut inside a record", false, [&](auto& b) { b.resize(header + 12); });
  add("cut inside the end record", false, [](auto& b) { b.resize(b.size() - 6); });
  // Cutting exactly where the end record begins leaves every record whole, so the file still
  // loads.
  add("cut at a record's end, no end record", true,
      [&](auto& b) { b.resize(FindEmfRecord(good, U_EMR_EOF)); });
  add("header shorter than a header", false, [](auto& b) { Put32(b, 4, 40); });
  add("header longer than the file", false, [](auto& b) { Put32(b, 4, 0x7FFFFFF0); });
  add("header signature", false, [](auto& b) { b[41] = 'X'; });
  add("record of size 0", false, [&](auto& b) { Put32(b, header + 4, 0); });
  add("record size not a multiple of 4", false,
      [&](auto& b) { Put32(b, header + 4, Get32(b, header + 4) + 2); });
  add("record size past the end", false, [&](auto& b) { Put32(b, header + 4, 0xFFFFFFF0); });
  // Counts that claim far more than the record holds leave the chain intact: the file loads and
  // the record must be skipped without allocating for the claimed count.
  add("poly-line point count", true,
      [&](auto& b) { Put32(b, FindEmfRecord(good, U_EMR_POLYLINE) + 24, 0x7FFFFFFF); });
  add("poly-polygon figure count", true,
      [&](auto& b) { Put32(b, FindEmfRecord(good, U_EMR_POLYPOLYGON16) + 24, 0xFFFFFFFF); });
  add("poly-polygon counts beyond the points", true,
      [&](auto& b) { Put32(b, FindEmfRecord(good, U_EMR_POLYPOLYGON16) + 32, 1000); });
  // The region data begins 16 bytes into the record, and its rectangle count sits 8 bytes into
  // that data.
  add("region rectangle count", true,
      [&](auto& b) { Put32(b, FindEmfRecord(good, U_EMR_EXTSELECTCLIPRGN) + 16 + 8, 0x10000000); });
  add("region size", true,
      [&](auto& b) { Put32(b, FindEmfRecord(good, U_EMR_EXTSELECTCLIPRGN) + 8, 0xFFFFFF00); });
  add("text character count", true,
      [&](auto& b) { Put32(b, FindEmfRecord(good, U_EMR_EXTTEXTOUTW) + 44, 0x3FFFFFFF); });
  add("text string offset", true,
      [&](auto& b) { Put32(b, FindEmfRecord(good, U_EMR_EXTTEXTOUTW) + 48, 0xFFFFFFF0); });
  add("text advances offset", true,
      [&](auto& b) { Put32(b, FindEmfRecord(good, U_EMR_EXTTEXTOUTW) + 72, 0xFFFFFFF0); });
  add("bitmap header offset", true,
      [&](auto& b) { Put32(b, FindEmfRecord(good, U_EMR_STRETCHDIBITS) + 48, 0xFFFFFFF0); });
  add("bitmap rows size", true,
      [&](auto& b) { Put32(b, FindEmfRecord(good, U_EMR_STRETCHDIBITS) + 60, 0xFFFFFFF0); });
  // The bitmap header lies at the offset stored 48 bytes into the record; width and height follow
  // its size field. 30000 × 30000 is 9·10^8 pixels, about 3.6 GB at 32 bits, far past the
  // allocation bound in the test.
  add("bitmap of 30000 x 30000 pixels", true, [&](auto& b) {
    const size_t at = FindEmfRecord(good, U_EMR_STRETCHDIBITS);
    const size_t bmi = at + Get32(b, at + 48);
    Put32(b, bmi + 4, 30000);
    Put32(b, bmi + 8, 30000);
  });
  // Sets 8 bits per pixel and run-length coding on an 8000 × 4000 bitmap. That is 3.2·10^7 pixels
  // claimed by a few bytes of runs, more than the bound of the good file plus 1 MiB.
  add("bitmap run-length coded from two bytes", true, [&](auto& b) {
    const size_t at = FindEmfRecord(good, U_EMR_STRETCHDIBITS);
    const size_t bmi = at + Get32(b, at + 48);
    Put32(b, bmi + 4, 8000);
    Put32(b, bmi + 8, 4000);
    b[bmi + 14] = 8;
    Put32(b, bmi + 16, 1);  // RLE8
  });
  add("pattern brush bitmap offset", true,
      [&](auto& b) { Put32(b, FindEmfRecord(good, U_EMR_CREATEDIBPATTERNBRUSHPT) + 16, 0xFFFFFFF0); });
  add("object index out of the table", true,
      [&](auto& b) { Put32(b, FindEmfRecord(good, U_EMR_CREATEBRUSHINDIRECT) + 8, 0xFFFFFF); });
  add("selected object never created", true,
      [&](auto& b) { Put32(b, FindEmfRecord(good, U_EMR_SELECTOBJECT) + 8, 0x7777); });
  // Left is set to the lowest 32-bit value and right to the highest. Their difference, 4294967295,
  // does not fit a signed 32-bit width.
  add("region rectangle across the whole 32-bit range", true, [&](auto& b) {
    const size_t rect = FindEmfRecord(good, U_EMR_EXTSELECTCLIPRGN) + 16 + U_SIZE_RGNDATAHEADER;
    Put32(b, rect, 0x80000000);
    Put32(b, rect + 8, 0x7FFFFFFF);
  });
  add("bitmap set to the device from the 32-bit limits", true, [&](auto& b) {
    const size_t at = FindEmfRecord(good, U_EMR_SETDIBITSTODEVICE);
    Put32(b, at + 32, 0x80000000);  // source x
    Put32(b, at + 40, 0x7FFFFFFF);  // source width
    Put32(b, at + 44, 0x7FFFFFFF);  // source height
  });
  return out;
}

// The records that blend, mask and turn bitmaps, fill gradients, frame regions, flood areas and
// hold several texts.
std::vector<Damage> EmfBlendDamages() {
  // Every damage here keeps the record chain whole, so each file must load.
  const std::vector<uint8_t> good = SampleEmfBlends();
  std::vector<Damage> out;
  auto add = [&](std::string what, auto&& change) {
    std::vector<uint8_t> b = good;
    change(b);
    out.push_back({std::move(what), std::move(b), true});
  };
  // Every offset is searched for in `good`; it is valid in the copy because no change moves a
  // record.
  auto at = [&](uint32_t type) { return FindEmfRecord(good, type); };
  add("gradient vertex count", [&](auto& b) { Put32(b, at(U_EMR_GRADIENTFILL) + 24, 0x7FFFFFFF); });
  add("gradient object count", [&](auto& b) { Put32(b, at(U_EMR_GRADIENTFILL) + 28, 0xFFFFFFFF); });
  // Skips two 16-byte vertices that begin 36 bytes in, then 4 bytes more, and writes an index far
  // past the vertex count.
  add("gradient vertex index beyond the vertices",
      [&](auto& b) { Put32(b, at(U_EMR_GRADIENTFILL) + 36 + 2 * 16 + 4, 0xFFFFFFF0); });
  // The first vertex's x goes to the lowest 32-bit value and the second's to the highest, so their
  // span overflows a signed 32-bit subtraction.
  add("gradient corners at the 32-bit limits", [&](auto& b) {
    Put32(b, at(U_EMR_GRADIENTFILL) + 36, 0x80000000);
    Put32(b, at(U_EMR_GRADIENTFILL) + 36 + 16, 0x7FFFFFFF);
  });
  // The library's struct layout gives these offsets through offsetof, not through counted bytes.
  add("alpha blend bitmap header offset",
      [&](auto& b) { Put32(b, at(U_EMR_ALPHABLEND) + offsetof(U_EMRALPHABLEND, offBmiSrc), 0xFFFFFFF0); });
  // Four bytes of rows, far fewer than the bitmap's width and height need.
  add("alpha blend rows shorter than the bitmap",
      [&](auto& b) { Put32(b, at(U_EMR_ALPHABLEND) + offsetof(U_EMRALPHABLEND, cbBitsSrc), 4); });
  add("alpha blend bitmap of 30000 x 30000 pixels", [&](auto& b) {
    const size_t bmi =
        at(U_EMR_ALPHABLEND) + Get32(b, at(U_EMR_ALPHABLEND) + offsetof(U_EMRALPHABLEND, offBmiSrc));
    Put32(b, bmi + 4, 30000);
    Put32(b, bmi + 8, 30000);
  });
  add("transparent blit rows size", [&](auto& b) {
    Put32(b, at(U_EMR_TRANSPARENTBLT) + offsetof(U_EMRTRANSPARENTBLT, cbBitsSrc), 0xFFFFFFF0);
  });
  add("mask blit mask header offset",
      [&](auto& b) { Put32(b, at(U_EMR_MASKBLT) + offsetof(U_EMRMASKBLT, offBmiMask), 0xFFFFFFF0); });
  add("mask blit mask of 30000 x 30000 pixels", [&](auto& b) {
    const size_t bmi = at(U_EMR_MASKBLT) + Get32(b, at(U_EMR_MASKBLT) + offsetof(U_EMRMASKBLT, offBmiMask));
    Put32(b, bmi + 4, 30000);
    Put32(b, bmi + 8, 30000);
  });
  add("mask blit from the 32-bit limits", [&](auto& b) {
    Put32(b, at(U_EMR_MASKBLT) + offsetof(U_EMRMASKBLT, Dest), 0x80000000);
    Put32(b, at(U_EMR_MASKBLT) + offsetof(U_EMRMASKBLT, cDest), 0x7FFFFFFF);
    Put32(b, at(U_EMR_MASKBLT) + offsetof(U_EMRMASKBLT, Src), 0x80000000);
  });
  add("parallelogram blit corners at the 32-bit limits", [&](auto& b) {
    const size_t corners = at(U_EMR_PLGBLT) + offsetof(U_EMRPLGBLT, aptlDst);
    Put32(b, corners, 0x80000000);
    Put32(b, corners + 12, 0x7FFFFFFF);
    Put32(b, corners + 16, 0x7FFFFFFF);
  });
  // Copies the first corner over the second and the third, so all three are equal and the
  // parallelogram has no area.
  add("parallelogram blit of no area", [&](auto& b) {
    const size_t corners = at(U_EMR_PLGBLT) + offsetof(U_EMRPLGBLT, aptlDst);
    for (size_t i = 8; i < 24; i += 8) std::memcpy(b.data() + corners + i, b.data() + corners, 8);
  });
  add("parallelogram blit bitmap rows offset",
      [&](auto& b) { Put32(b, at(U_EMR_PLGBLT) + offsetof(U_EMRPLGBLT, offBitsSrc), 0xFFFFFFF0); });
  add("frame region size", [&](auto& b) { Put32(b, at(U_EMR_FRAMERGN) + 24, 0xFFFFFF00); });
  add("frame region rectangle count", [&](auto& b) { Put32(b, at(U_EMR_FRAMERGN) + 40 + 8, 0x10000000); });
  // The frame's stroke width goes to the highest 32-bit value and its height to the lowest.
  add("frame region stroke of 2^31", [&](auto& b) {
    Put32(b, at(U_EMR_FRAMERGN) + 32, 0x7FFFFFFF);
    Put32(b, at(U_EMR_FRAMERGN) + 36, 0x80000000);
  });
  add("flood fill from the 32-bit limits", [&](auto& b) {
    Put32(b, at(U_EMR_EXTFLOODFILL) + 8, 0x80000000);
    Put32(b, at(U_EMR_EXTFLOODFILL) + 12, 0x7FFFFFFF);
  });
  add("flood fill mode", [&](auto& b) { Put32(b, at(U_EMR_EXTFLOODFILL) + 20, 0xFFFFFFFF); });
  add("poly-text count", [&](auto& b) { Put32(b, at(U_EMR_POLYTEXTOUTW) + 36, 0x7FFFFFFF); });
  // The count now claims one text more than the record holds, so reading the last one would run
  // past the record's end.
  add("poly-text count one more than its texts",
      [&](auto& b) { Put32(b, at(U_EMR_POLYTEXTOUTW) + 36, Get32(b, at(U_EMR_POLYTEXTOUTW) + 36) + 1); });
  add("poly-text character count", [&](auto& b) { Put32(b, at(U_EMR_POLYTEXTOUTW) + 40 + 8, 0x3FFFFFFF); });
  add("poly-text string offset", [&](auto& b) { Put32(b, at(U_EMR_POLYTEXTOUTW) + 40 + 12, 0xFFFFFFF0); });
  add("poly-text advances offset", [&](auto& b) { Put32(b, at(U_EMR_POLYTEXTOUTW) + 40 + 36, 0xFFFFFFF0); });
  // The options of the first text, whose entries begin 40 bytes in, are replaced by the flag
  // alone.
  add("poly-text options that drop a rectangle",
      [&](auto& b) { Put32(b, at(U_EMR_POLYTEXTOUTW) + 40 + 16, U_ETO_NO_RECT); });
  return out;
}

// WMF damages, with the same rule as the EMF ones: a broken chain is refused, a bad record inside
// a whole chain is skipped.
std::vector<Damage> WmfDamages() {
  const std::vector<uint8_t> good = SampleWmf();
  std::vector<Damage> out;
  auto add = [&](std::string what, bool loads, auto&& change) {
    std::vector<uint8_t> b = good;
    change(b);
    out.push_back({std::move(what), std::move(b), loads});
  };
  // 16 bytes stops inside the 22-byte placeable header.
  add("cut inside the placeable header", false, [](auto& b) { b.resize(16); });
  // 30 bytes falls between 22 and 40, inside the standard header.
  add("cut inside the header", false, [](auto& b) { b.resize(30); });
  // 44 bytes is 4 bytes into the first record, which starts at 40.
  add("cut inside a record", false, [](auto& b) { b.resize(44); });
  add("header size", false, [](auto& b) { Put16(b, 24, 7); });
  // A size of 2 words is 4 bytes, shorter than the 6-byte size-and-function head of a record.
  add("record shorter than its head", false, [](auto& b) { Put32(b, 40, 2); });
  add("record size past the end", false, [](auto& b) { Put32(b, 40, 0x7FFFFFFF); });
  // The first parameter follows the 6-byte head.
  add("polygon point count", true,
      [&](auto& b) { Put16(b, FindWmfRecord(good, U_WMR_POLYGON) + 6, 0xFFFF); });
  add("text length", true, [&](auto& b) { Put16(b, FindWmfRecord(good, U_WMR_TEXTOUT) + 6, 0x7FFF); });
  add("bitmap of 30000 x 30000 pixels", true, [&](auto& b) {
    const size_t dib = FindWmfRecord(good, U_WMR_STRETCHDIB) + 28;
    Put32(b, dib + 4, 30000);
    Put32(b, dib + 8, 30000);
  });
  add("selected object never created", true,
      [&](auto& b) { Put16(b, FindWmfRecord(good, U_WMR_SELECTOBJECT) + 6, 999); });
  return out;
}

// Region records: each change leaves the chain whole, so each file must load.
std::vector<Damage> WmfRegionDamages() {
  const std::vector<uint8_t> good = SampleWmfRegions();
  std::vector<Damage> out;
  auto add = [&](std::string what, auto&& change) {
    std::vector<uint8_t> b = good;
    change(b);
    out.push_back({std::move(what), std::move(b), true});
  };
  add("frame region of no region",
      [&](auto& b) { Put16(b, FindWmfRecord(good, U_WMR_FRAMEREGION) + 6, 99); });
  // 0x8000 read as a signed 16-bit value is -32768.
  add("frame region stroke of -32768", [&](auto& b) {
    Put16(b, FindWmfRecord(good, U_WMR_FRAMEREGION) + 10, 0x8000);
    Put16(b, FindWmfRecord(good, U_WMR_FRAMEREGION) + 12, 0x8000);
  });
  add("flood fill from the 16-bit limits", [&](auto& b) {
    Put16(b, FindWmfRecord(good, U_WMR_EXTFLOODFILL) + 12, 0x8000);
    Put16(b, FindWmfRecord(good, U_WMR_EXTFLOODFILL) + 14, 0x7FFF);
  });
  return out;
}

// Loads and draws at 80 x 60; the largest allocation meanwhile.
size_t LoadAndDraw(const std::vector<uint8_t>& bytes, bool& loaded) {
  return test_support::LargestAllocationDuring([&] {
    TRVMetafilePlayer player;
    loaded = player.LoadFromBytes(bytes);
    if (!loaded) return;
    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    player.Play(painter, image.rect());
  });
}

TEST(MetafileDamage, DocumentedFailureNoCrashNoHugeAllocation) {
  bool loaded = false;
  // The good EMF's largest allocation is the baseline for every damaged file's bound.
  const size_t goodEmf = LoadAndDraw(SampleEmf(), loaded);
  ASSERT_TRUE(loaded);
  // The WMF sample only has to load; the bound below uses the EMF baseline for WMF cases too.
  LoadAndDraw(SampleWmf(), loaded);
  ASSERT_TRUE(loaded);
  std::vector<Damage> all = EmfDamages();
  for (Damage& d : EmfBlendDamages()) all.push_back(std::move(d));
  // Each vector is taken by value, so its entries can be renamed and moved out of it.
  for (std::vector<Damage> wmf : {WmfDamages(), WmfRegionDamages()})
    for (Damage& d : wmf) {
      d.what = "WMF " + d.what;
      all.push_back(std::move(d));
    }
  // Each file's largest allocation may reach the larger of the EMF baseline and the file's own
  // size, plus 1 MiB. A 30000 × 30000 bitmap sized from its header would need about 3.6 GB and
  // fail.
  for (const Damage& d : all) {
    const size_t largest = LoadAndDraw(d.bytes, loaded);
    EXPECT_EQ(loaded, d.loads) << d.what;
    // The file's bytes, the picture and a few blocks of the good file's size: nothing that grows
    // with what a count or size claims.
    EXPECT_LE(largest, std::max<size_t>(goodEmf, d.bytes.size()) + (size_t(1) << 20)) << d.what;
  }
}

// Where each record ends: an EMF's from its header record on, a WMF's after its placeable header
// and its header.
std::vector<size_t> RecordEnds(const std::vector<uint8_t>& b, bool wmf) {
  // Ends are offsets just past each record, so the last one equals the file size when the chain is
  // whole.
  std::vector<size_t> ends;
  for (size_t at = wmf ? 40 : 0; at + (wmf ? 6 : 8) <= b.size();) {
    const size_t size = wmf ? size_t(Get32(b, at)) * 2 : Get32(b, at + 4);
    // A zero or overrunning size ends the list rather than looping forever or reading past the
    // buffer.
    if (size == 0 || at + size > b.size()) break;
    ends.push_back(at += size);
  }
  return ends;
}

TEST(MetafileDamage, CutShortWhereverCut) {
  // Every cut of the sample files, at the end of each record but the last two (fewer records or
  // bytes than the header counts) and inside each record, is refused as cut short; a cut before
  // the end record alone loads. A record of no size is damaged.
  for (const bool wmf : {false, true}) {
    const std::vector<uint8_t> good = wmf ? SampleWmf() : SampleEmf();
    const std::vector<size_t> ends = RecordEnds(good, wmf);
    // At least six records are needed, so that some cuts fall before the last two ends and the
    // third record exists for the zero-size case.
    ASSERT_GE(ends.size(), 6u) << (wmf ? "WMF" : "EMF");
    ASSERT_EQ(ends.back(), good.size());
    // Sorts each prefix of the file into three outcomes: loaded, refused as cut short, or refused
    // as damaged.
    auto fault = [&](size_t length) {
      TRVMetafilePlayer player;
      const bool loaded =
          player.LoadFromBytes(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(length)));
      return loaded                                       ? std::string("loaded")
             : player.LoadFault() == TRVLoadEnd::CutShort ? "cut short"
                                                          : "damaged";
    };
    const char* kind = wmf ? "WMF" : "EMF";
    // The last two ends are left out of this loop: the final one is the whole file, and the one
    // before it is the cut without an end record. Adding 2 to an end lands inside the next record.
    for (size_t i = 0; i + 2 < ends.size(); ++i) {
      EXPECT_EQ(fault(ends[i]), "cut short") << kind << " cut after record " << i << " of " << ends.size();
      EXPECT_EQ(fault(ends[i] + 2), "cut short") << kind << " cut inside record " << i + 1;
    }
    EXPECT_EQ(fault(ends[ends.size() - 2]), "loaded") << kind << " without its end record";
    std::vector<uint8_t> zero = good;
    // ends[2] is where the fourth record starts. Its size lies at offset 0 in a WMF record and at
    // offset 4 in an EMF one.
    Put32(zero, wmf ? ends[2] : ends[2] + 4, 0);
    TRVMetafilePlayer player;
    EXPECT_FALSE(player.LoadFromBytes(zero));
    EXPECT_EQ(player.LoadFault(), TRVLoadEnd::Damaged) << kind << " record of no size";
  }
}

TEST(MetafileDamage, LimitsOfTheStateStackAndOfPaths) {
  // Far more saves than the limit, then as many restores: the stack stays at the limit.
  TEmfWriter saves(40, 40);
  // The first save records a red brush and no pen, so the restored state can be told apart by
  // colour.
  saves.Select(saves.Brush(U_BS_SOLID, Rgb(255, 0, 0))).Select(U_NULL_PEN);
  // 500 saves past the limit; the stack must not grow with them.
  for (size_t i = 0; i < kMaxSavedStates + 500; ++i) saves.Add(U_EMRSAVEDC_set());
  saves.Select(U_BLACK_BRUSH);
  // Restoring kMaxSavedStates levels back from a capped stack lands on the first save. Its red
  // brush replaces the black one selected after the saves.
  saves.Add(U_EMRRESTOREDC_set(-int32_t(kMaxSavedStates)));
  // 0..41 covers the whole 40 × 40 canvas, so the centre pixel shows the brush in force.
  saves.Add(U_EMRRECTANGLE_set(Rc(0, 0, 41, 41)));
  bool loaded = false;
  const std::vector<uint8_t> stack = saves.Finish();
  EXPECT_LT(LoadAndDraw(stack, loaded), size_t(8) << 20);
  EXPECT_EQ(At(Render(stack), 20, 20), kRed);  // back to the first save
  // A path of more points than the limit is abandoned: filling it draws nothing.
  TEmfWriter path(40, 40);
  path.Select(path.Brush(U_BS_SOLID, Rgb(255, 0, 0))).Select(U_NULL_PEN);
  // Two polylines of kMaxPathPoints/2 + 10 points each, plus the move, give kMaxPathPoints + 21
  // points, past the limit.
  std::vector<U_POINT16> points(kMaxPathPoints / 2 + 10);
  // The coordinates stay inside the canvas, so a path that was kept would paint red pixels.
  for (size_t i = 0; i < points.size(); ++i) points[i] = Pt16(int16_t(i % 40), int16_t(i % 37));
  path.Add(U_EMRBEGINPATH_set());
  path.Add(U_EMRMOVETOEX_set(Pt(0, 0)));
  path.Add(U_EMRPOLYLINETO16_set(U_RCL_DEF, uint32_t(points.size()), points.data()));
  path.Add(U_EMRPOLYLINETO16_set(U_RCL_DEF, uint32_t(points.size()), points.data()));
  path.Add(U_EMRENDPATH_set());
  path.Add(U_EMRFILLPATH_set(U_RCL_DEF));
  // No red pixel at all shows that the whole path was dropped, not cut at the limit.
  EXPECT_EQ(CountColour(Render(path.Finish()), kRed), 0);
}

TEST(MetafileDamage, MutatedBytes) {
  // Random bytes changed in good files: loading refuses or drawing copes, and no block grows
  // beyond what the file can justify: a bitmap of these small files has at most about 2^20
  // pixels (4 MB as 32-bit pixels).
  std::mt19937 random(20240517);
  for (const std::vector<uint8_t>& good :
       {SampleEmf(), SampleEmfMapped(), SampleEmfBlends(), SampleWmf(), SampleWmfRegions()}) {
    // 150 rounds on each of the five samples gives 750 mutated files.
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> b = good;
      // Between 1 and 8 bytes are changed, each at any position and to any value.
      const int changes = 1 + int(random() % 8);
      for (int i = 0; i < changes; ++i) b[random() % b.size()] = uint8_t(random());
      bool loaded = false;
      // Whether the file loaded is not checked, since either outcome is allowed. Only the 16 MiB
      // bound on the largest allocation must hold.
      EXPECT_LE(LoadAndDraw(b, loaded), size_t(16) << 20) << round;
    }
  }
}

}  // namespace
}  // namespace rv::metatest
