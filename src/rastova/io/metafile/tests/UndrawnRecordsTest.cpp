// Metafiles whose drawing is all in records the player does not draw (EMF+ records, escapes,
// OpenGL records, pictures of other formats in comments) cannot be drawn, so that the import
// reports a failure rather than a blank picture; a metafile without any record that draws can.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rastova/io/metafile/tests/MetafileTestTools.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::metatest {
namespace {

// A public EMF comment of the kind, with a few bytes of data.
char* PublicComment(uint32_t kind) {
  const uint32_t data[3] = {U_EMR_COMMENT_PUBLIC, kind, 0};
  return U_EMRCOMMENT_set(sizeof(data), reinterpret_cast<const char*>(data));
}

// An EMF record of the type and four bytes of data (escapes and OpenGL records, which libUEMF
// does not write).
char* EmfRecordOf(uint32_t type) {
  auto* record = static_cast<uint32_t*>(std::calloc(4, 4));
  record[0] = type;
  record[1] = 16;
  record[2] = 4;
  return reinterpret_cast<char*>(record);
}

constexpr uint16_t kPlusHeader = 0x4001, kPlusEnd = 0x4002, kPlusFillRects = 0x400A, kPlusGetDC = 0x4004;

TEST(MetafileUndrawn, OnlyRecordsThePlayerDoesNotDrawCannotBeDrawn) {
  auto emf = [](const std::function<void(TEmfWriter&)>& records) {
    TEmfWriter w(40, 30);
    records(w);
    return w.Finish();
  };
  auto wmf = [](const std::function<void(TWmfWriter&)>& records) {
    TWmfWriter w(40, 30, 96);
    records(w);
    return w.Finish();
  };
  auto rectangle = [](TEmfWriter& w) { w.Add(U_EMRRECTANGLE_set(Rc(5, 5, 20, 20))); };
  const char escape[] = "PS data";
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool drawable;
  } cases[] = {
      {"EMF without records that draw", emf([](TEmfWriter& w) { w.Add(U_EMRSETBKMODE_set(U_OPAQUE)); }),
       true},
      {"EMF of EMF+ drawing records only", emf([](TEmfWriter& w) {
         w.Add(EmfPlusComment({kPlusHeader, kPlusFillRects, kPlusEnd}));
       }),
       false},
      {"EMF of EMF+ records in several comments", emf([](TEmfWriter& w) {
         w.Add(EmfPlusComment({kPlusHeader}));
         w.Add(EmfPlusComment({kPlusFillRects}));
         w.Add(EmfPlusComment({kPlusEnd}));
       }),
       false},
      {"EMF of EMF+ records that draw nothing", emf([](TEmfWriter& w) {
         w.Add(EmfPlusComment({kPlusHeader, kPlusEnd}));
       }),
       true},
      {"EMF+ records beside the EMF records that draw", emf([&](TEmfWriter& w) {
         w.Add(EmfPlusComment({kPlusHeader, kPlusFillRects, kPlusGetDC}));
         rectangle(w);
         w.Add(EmfPlusComment({kPlusEnd}));
       }),
       true},
      {"EMF of escapes", emf([](TEmfWriter& w) { w.Add(EmfRecordOf(U_EMR_EXTESCAPE)); }), false},
      {"EMF of escapes and a rectangle", emf([&](TEmfWriter& w) {
         w.Add(EmfRecordOf(U_EMR_NAMEDESCAPE));
         rectangle(w);
       }),
       true},
      {"EMF of OpenGL records", emf([](TEmfWriter& w) { w.Add(EmfRecordOf(U_EMR_GLSRECORD)); }), false},
      {"EMF holding a WMF in a comment",
       emf([](TEmfWriter& w) { w.Add(PublicComment(U_EMR_COMMENT_WINDOWS_METAFILE)); }), false},
      {"EMF of a group's comments",
       emf([](TEmfWriter& w) { w.Add(PublicComment(U_EMR_COMMENT_BEGINGROUP)); }), true},
      {"EMF of a gradient", emf([](TEmfWriter& w) {
         U_TRIVERTEX v[] = {{0, 0, 0xFF00, 0, 0, 0}, {40, 30, 0, 0, 0xFF00, 0}};
         const uint32_t rect[] = {0, 1};
         w.Add(U_EMRGRADIENTFILL_set(U_RCL_DEF, 2, 1, U_GRADIENT_FILL_RECT_H, v, rect));
       }),
       true},
      {"WMF without records", wmf([](TWmfWriter&) {}), true},
      {"WMF of escapes", wmf([&](TWmfWriter& w) {
         w.Add(U_WMRESCAPE_set(U_MFE_POSTSCRIPT_DATA, sizeof(escape), escape));
         w.Add(U_WMRESCAPE_set(U_MFE_POSTSCRIPT_DATA, sizeof(escape), escape));
       }),
       false},
      {"WMF of escapes and a rectangle", wmf([&](TWmfWriter& w) {
         w.Add(U_WMRESCAPE_set(U_MFE_POSTSCRIPT_DATA, sizeof(escape), escape));
         w.Add(U_WMRRECTANGLE_set(Rc16(5, 5, 20, 20)));
       }),
       true},
      {"WMF of a device-dependent bitmap", wmf([](TWmfWriter& w) {
         // An old bit blit with more words than one without a bitmap has.
         w.Add(WmfRecord(0x0922, {0x0020, 0x00CC, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 0, 0}));
       }),
       false},
      {"WMF of a block transfer without a bitmap", wmf([](TWmfWriter& w) {
         w.Add(WmfRecord(0x0922, {0x0062, 0x00FF, 0, 0, 0, 2, 2, 0, 0}));
       }),
       true},
  };
  for (const auto& c : cases) {
    TRVMetafilePlayer player;
    ASSERT_TRUE(player.LoadFromBytes(c.bytes)) << c.what;
    EXPECT_EQ(player.Drawable(), c.drawable) << c.what;
    EXPECT_GT(player.Width, 0) << c.what;
  }
}

TEST(MetafileUndrawn, EmfPlusRecordSizesThatDoNotAddUp) {
  // EMF+ records of size 0, and one claiming more than the comment holds: the walk stops there.
  for (const uint32_t size : {0u, 12u << 20}) {
    std::string data = "EMF+";
    const uint32_t record[3] = {kPlusHeader, size, 0};
    data.append(reinterpret_cast<const char*>(record), sizeof(record));
    TEmfWriter w(40, 30);
    w.Add(U_EMRCOMMENT_set(uint32_t(data.size()), data.data()));
    TRVMetafilePlayer player;
    ASSERT_TRUE(player.LoadFromBytes(w.Finish())) << size;
    EXPECT_TRUE(player.Drawable()) << size;
  }
}

}  // namespace
}  // namespace rv::metatest
