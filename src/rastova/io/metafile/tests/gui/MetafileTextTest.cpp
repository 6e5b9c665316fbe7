// Text in metafiles: present in the box its position, alignment, font height and advances give
// it, turned by the escapement (which turns with a mapping that flips an axis), over the
// background in the opaque mode, clipped to its rectangle. Fonts need a running application.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include "rastova/io/metafile/tests/MetafileCostFiles.h"
#include "rastova/io/metafile/tests/MetafileCounting.h"
#include "rastova/io/metafile/tests/MetafileTestTools.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::metatest {
namespace {

QGuiApplication& TextApp() {
  static int argc = 1;
  static char name[] = "test_rastova_metafile_text";
  static char* argv[] = {name, nullptr};
  // Never destroyed: destroying it among Qt's own exit-time destructors is not safe. The tests of
  // the charge's terms may have made it first.
  static QGuiApplication* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                    ? qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                    : new QGuiApplication(argc, argv);
  return *app;
}

// The box of the pixels that are neither white nor `background`.
QRect InkBox(const QImage& image, QRgb background = kWhite) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = At(image, x, y);
      if (c != kWhite && c != background) box |= QRect(x, y, 1, 1);
    }
  return box;
}

TEST(MetafileText, PresentInItsBox) {
  TextApp();
  const struct {
    const char* what;
    std::function<void(TEmfWriter&)> draw;
    QRect within;   // the ink lies inside
    QSize atLeast;  // and spans at least this much
  } cases[] = {
      {"top left", [](TEmfWriter& w) { w.Add(TextW(10, 10, "HHHH")); }, QRect(10, 10, 70, 26), QSize(40, 12)},
      {"baseline",
       [](TEmfWriter& w) {
         w.Add(U_EMRSETTEXTALIGN_set(U_TA_BASELINE));
         w.Add(TextW(10, 40, "HHHH"));
       },
       QRect(10, 20, 70, 21), QSize(40, 12)},
      {"right aligned",
       [](TEmfWriter& w) {
         w.Add(U_EMRSETTEXTALIGN_set(U_TA_RIGHT));
         w.Add(TextW(190, 10, "HHHH"));
       },
       QRect(120, 10, 71, 26), QSize(40, 12)},
      {"centred",
       [](TEmfWriter& w) {
         w.Add(U_EMRSETTEXTALIGN_set(U_TA_CENTER));
         w.Add(TextW(100, 10, "HHHH"));
       },
       QRect(65, 10, 71, 26), QSize(40, 12)},
      {"the record's advances", [](TEmfWriter& w) { w.Add(TextW(10, 10, "HH", U_ETO_NONE, U_RCL_DEF, 100)); },
       QRect(10, 10, 125, 26), QSize(100, 12)},
      {"clipped to its rectangle",
       [](TEmfWriter& w) { w.Add(TextW(10, 10, "HHHHHHHH", U_ETO_CLIPPED, Rc(0, 0, 40, 60))); },
       QRect(10, 10, 30, 26), QSize(25, 12)},
      {"turned a quarter up",
       [](TEmfWriter& w) {
         w.Select(w.Font(-20, "Arial", 900));
         w.Add(U_EMRSETTEXTALIGN_set(U_TA_BASELINE));
         w.Add(TextW(50, 55, "HHHH"));
       },
       QRect(30, 0, 21, 56), QSize(12, 40)},
  };
  for (const auto& c : cases) {
    TEmfWriter w(200, 60);
    w.Select(w.Font(-20, "Arial"));
    w.Add(U_EMRSETBKMODE_set(U_TRANSPARENT));
    c.draw(w);
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull()) << c.what;
    const QRect ink = InkBox(image);
    EXPECT_TRUE(c.within.contains(ink))
        << c.what << ": ink at " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    EXPECT_GE(ink.width(), c.atLeast.width()) << c.what;
    EXPECT_GE(ink.height(), c.atLeast.height()) << c.what;
  }
}

TEST(MetafileText, ScriptsWithoutAnInstalledFontAreDrawnAsMissingGlyphBoxes) {
  // No installed font has Bengali or Devanagari: their characters are drawn as the boxes of
  // missing glyphs where they stand, not left out, however long a search of the faces Qt falls
  // back to would take on the machine (one of very many families): a text that has no face is laid
  // out without one.
  TextApp();
  const testing::InstalledFamilies manyFaces(int64_t(1) << 20);
  for (const char* text : {"\u0986\u09AE\u09BE\u09B0", "\u0928\u092E\u0938\u094D\u0924\u0947"}) {
    for (int advance : {0, 20}) {
      TEmfWriter w(200, 60);
      w.Select(w.Font(-24, "Arial"));
      w.Add(TextW(10, 10, text, U_ETO_NONE, U_RCL_DEF, advance));
      const QImage image = Render(w.Finish());
      ASSERT_FALSE(image.isNull());
      const QRect ink = InkBox(image);
      EXPECT_FALSE(ink.isEmpty()) << text << " (advance " << advance << ") was not drawn";
      EXPECT_TRUE(QRect(0, 0, 200, 60).contains(ink)) << text;
    }
  }
}

TEST(MetafileText, EscapementTurnsWithTheMapping) {
  TextApp();
  // Text at (80, 80) of the picture, 20 pixels high, on its baseline, under the device's own
  // mapping and under mappings that flip an axis (a chart's axis label is written under one
  // whose y axis points up). The escapement is an angle on the device, whose sense a mapping
  // that flips one axis flips: at 2700 the y-up label reads upwards. The characters stay
  // upright. Each record carries the bounds its writer recorded, and the ink lies inside them.
  const U_RECTL up = Rc(54, 10, 82, 82), down = Rc(78, 78, 106, 150), right = Rc(78, 58, 150, 86);
  const struct {
    const char* what;
    bool flipX, flipY;
    int32_t escapement;
    U_RECTL bounds;
    bool along;  // the text runs along x, else along y
  } cases[] = {
      {"device mapping, 900 reads up", false, false, 900, up, false},
      {"device mapping, 2700 reads down", false, false, 2700, down, false},
      {"y up, 900 reads down", false, true, 900, down, false},
      {"y up, 2700 reads up", false, true, 2700, up, false},
      {"y up, 0 reads right", false, true, 0, right, true},
      {"x flipped, 0 reads right", true, false, 0, right, true},
      {"x flipped, 900 reads down", true, false, 900, down, false},
      {"both flipped, 0 reads right", true, true, 0, right, true},
      {"both flipped, 900 reads up", true, true, 900, up, false},
  };
  for (const auto& c : cases) {
    TEmfWriter w(160, 160);
    // Logical units of a tenth of a pixel; a flipped axis counts from the far side.
    w.Add(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC));
    w.Add(U_EMRSETWINDOWEXTEX_set(sizel_set(1600, 1600)));
    w.Add(U_EMRSETVIEWPORTEXTEX_set(sizel_set(c.flipX ? -160 : 160, c.flipY ? -160 : 160)));
    w.Add(U_EMRSETVIEWPORTORGEX_set(Pt(c.flipX ? 160 : 0, c.flipY ? 160 : 0)));
    w.Select(w.Font(-200, "Arial", c.escapement));
    w.Add(U_EMRSETBKMODE_set(U_TRANSPARENT));
    w.Add(U_EMRSETTEXTALIGN_set(U_TA_BASELINE));
    char* text = TextW(800, 800, "HHHH");
    std::memcpy(text + offsetof(U_EMREXTTEXTOUTW, rclBounds), &c.bounds, sizeof(U_RECTL));
    w.Add(text);
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull()) << c.what;
    const QRect ink = InkBox(image);
    const QRect recorded(QPoint(c.bounds.left, c.bounds.top), QPoint(c.bounds.right, c.bounds.bottom));
    EXPECT_TRUE(recorded.contains(ink))
        << c.what << ": ink at " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    EXPECT_GE(c.along ? ink.width() : ink.height(), 40) << c.what;
  }
}

TEST(MetafileText, ColoursBackgroundAndScale) {
  TextApp();
  // Red text over a green cell in the opaque background mode.
  TEmfWriter w(200, 60);
  w.Select(w.Font(-20, "Arial"));
  w.Add(U_EMRSETTEXTCOLOR_set(Rgb(255, 0, 0)));
  w.Add(U_EMRSETBKCOLOR_set(Rgb(0, 255, 0)));
  w.Add(U_EMRSETBKMODE_set(U_OPAQUE));
  w.Add(TextW(10, 10, "HHHH"));
  const std::vector<uint8_t> bytes = w.Finish();
  const QImage image = Render(bytes);
  EXPECT_GT(CountColour(image, kRed), 40);
  const QRect cell = InkBox(image, kRed);  // the green cell
  EXPECT_EQ(cell.topLeft(), QPoint(10, 10));
  EXPECT_GE(cell.height(), 20);
  EXPECT_EQ(At(image, 5, 5), kWhite);
  // At half the size the text takes half the room.
  const QRect full = InkBox(image, kGreen);
  const QRect half = InkBox(Render(bytes, QSize(100, 30)), kGreen);
  EXPECT_NEAR(half.width(), full.width() / 2.0, 3);
  EXPECT_NEAR(half.left(), 5, 1);
}

TEST(MetafileText, SeveralTextsInOneRecord) {
  TextApp();
  for (const bool wide : {true, false}) {
    TEmfWriter w(200, 60);
    w.Select(w.Font(-20, "Arial"));
    w.Add(U_EMRSETBKMODE_set(U_TRANSPARENT));
    w.Add(U_EMRSETBKCOLOR_set(Rgb(0, 255, 0)));
    // The first with an opaque rectangle (its layout 16 bytes longer), the second without.
    w.Add(PolyText({{Pt(10, 10), "HH", U_ETO_OPAQUE, Rc(5, 5, 45, 35)}, {Pt(120, 20), "HH"}}, wide));
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull());
    const QRect first = InkBox(image.copy(0, 0, 100, 60), kGreen),
                second = InkBox(image.copy(100, 0, 100, 60));
    EXPECT_TRUE(QRect(10, 10, 35, 25).contains(first)) << wide;
    EXPECT_GE(first.width(), 15) << wide;
    EXPECT_TRUE(QRect(20, 20, 40, 26).contains(second)) << wide;
    EXPECT_GE(second.width(), 15) << wide;
    EXPECT_EQ(At(image, 6, 6), kGreen) << wide;
  }
}

TEST(MetafileText, TextInAPathJoinsThePath) {
  TextApp();
  const struct {
    const char* what;
    std::function<void(TEmfWriter&)> use;
    QRgb ink;  // the colour of the characters' pixels; white: none drawn
  } cases[] = {
      {"filled with the brush", [](TEmfWriter& w) { w.Add(U_EMRFILLPATH_set(U_RCL_DEF)); }, kRed},
      {"stroked with the pen", [](TEmfWriter& w) { w.Add(U_EMRSTROKEPATH_set(U_RCL_DEF)); }, kBlue},
      {"abandoned", [](TEmfWriter& w) { w.Add(U_EMRABORTPATH_set()); }, kWhite},
      {"never used", [](TEmfWriter&) {}, kWhite},
  };
  for (const auto& c : cases) {
    TEmfWriter w(200, 60);
    w.Select(w.Font(-30, "Arial"));
    w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0)));
    w.Select(w.Pen(U_PS_SOLID, 1, Rgb(0, 0, 255)));
    // In the path the opaque background is not drawn either.
    w.Add(U_EMRSETBKMODE_set(U_OPAQUE));
    w.Add(U_EMRSETBKCOLOR_set(Rgb(0, 255, 0)));
    w.Add(U_EMRBEGINPATH_set());
    w.Add(TextW(10, 10, "HHHH"));
    w.Add(U_EMRENDPATH_set());
    c.use(w);
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull()) << c.what;
    // Only the ink's colour on white: no text colour, no background.
    const int ink = c.ink == kWhite ? 0 : CountColour(image, c.ink);
    EXPECT_EQ(CountColour(image, kWhite) + ink, 200 * 60) << c.what;
    if (c.ink != kWhite) {
      EXPECT_GT(ink, 100) << c.what;
      EXPECT_TRUE(QRect(10, 10, 120, 40).contains(InkBox(image))) << c.what;
    }
  }
}

TEST(MetafileText, WmfTextOut) {
  TextApp();
  TWmfWriter w(200, 60, 96);
  w.Add(U_WMRSETBKMODE_set(U_TRANSPARENT));
  w.Add(U_WMRTEXTOUT_set(Pt16(10, 10), const_cast<char*>("HHHH")));
  const QImage image = Render(w.Finish());
  const QRect ink = InkBox(image);
  EXPECT_FALSE(ink.isEmpty());
  EXPECT_TRUE(QRect(10, 10, 120, 30).contains(ink));
}

// The work a playback charged, and whether it drew whole, at `size`.
struct TCharged {
  bool whole = false;
  int64_t work = 0;
  QImage image;
};
TCharged Charged(const std::vector<uint8_t>& bytes, QSize size) {
  TCharged out;
  TRVMetafilePlayer player;
  if (!player.LoadFromBytes(bytes)) return out;
  out.image = QImage(size, QImage::Format_RGB32);
  out.image.fill(Qt::white);
  QPainter painter(&out.image);
  // The work is what is told: no ceiling of processor time stops the playback.
  const testing::DrawCeilingChecks noCeiling(int64_t(1) << 60);
  out.whole = player.Play(painter, out.image.rect());
  out.work = player.LastWork();
  return out;
}

TEST(MetafileText, GlyphsAreChargedEachTimeTheyAreDrawn) {
  TextApp();
  // Poly-text entries that share one string: each entry's glyphs are charged, so that huge glyphs
  // drawn again and again exhaust the budget while ordinary ones draw whole (at a quarter of the
  // files' size, where the budget and the glyphs' boxes shrink alike). The huge ones are priced past
  // the budget, so that none is drawn.
  for (const TWorkFile& f : WorkFiles()) {
    if (!f.Text) continue;
    const TCharged c = Charged(f.Bytes, QSize(f.Width / 4, f.Height / 4));
    EXPECT_EQ(c.whole, !f.Heavy) << f.What;
    const int64_t white = CountColour(c.image, kWhite), all = int64_t(c.image.width()) * c.image.height();
    if (f.Heavy)
      EXPECT_EQ(white, all) << f.What << ": drawn before it was refused";
    else
      EXPECT_LT(white, all) << f.What;
  }
  // A hundred and fifty entries of one string cost about a hundred and fifty times one entry (the
  // font, made once, aside).
  const TCharged one = Charged(SharedPolyText(500, 1, 20, 10, 8, 3), QSize(500, 500)),
                 two = Charged(SharedPolyText(500, 2, 20, 10, 8, 3), QSize(500, 500)),
                 many = Charged(SharedPolyText(500, 150, 20, 10, 8, 3), QSize(500, 500));
  ASSERT_TRUE(one.whole && two.whole && many.whole);
  const double entry = double(two.work - one.work);
  EXPECT_GT(entry, 20 * 10);
  EXPECT_NEAR(double(many.work - one.work) / entry, 149, 15);
}

TEST(MetafileText, EachDistinctFontIsMadeOnceAndCharged) {
  TextApp();
  // Texts each in a font created for it. All of one size: the font is made, and charged, once.
  const TCounted one = PlayCounted(FontsMadeAnew(400, 1, "Hi", 20, 0), QSize(400, 400), 2, "one text"),
                 same = PlayCounted(FontsMadeAnew(400, 300, "Hi", 20, 0), QSize(400, 400), 2, "300 texts");
  ASSERT_TRUE(one.Whole && same.Whole);
  EXPECT_GE(one.Charged, kFontWork);
  EXPECT_LT(same.Charged - one.Charged, 299 * kFontWork / 8) << "a font made again for each text";
  // Of sizes of their own, each is charged as it is made, and its fallback faces searched for
  // characters no installed face has: half again as many as the budget holds are refused at it.
  const int count =
      int(1.5 * double(MetafileWorkBudget(400, 400).Work) / double(kFontWork + kFallbackFontWork));
  const TCounted distinct = PlayCounted(FontsMadeAnew(400, count, "\u4e2d\u6587", 8, 1), QSize(400, 400), 2,
                                        "Chinese texts in fonts of their own");
  EXPECT_FALSE(distinct.Whole) << count << " fonts of their own, charged "
                               << double(distinct.Charged) / double(distinct.Budget) << " of the budget";
}

TEST(MetafileText, APageOfThousandsOfTextRecordsDrawsWhole) {
  TextApp();
  const TCharged page = Charged(TextPage(3000, 200), QSize(1240, 1754));
  EXPECT_TRUE(page.whole);
  // Text down the page, the table's cells, the background.
  EXPECT_EQ(At(page.image, 5, 5), 0xFAFAEBu);
  EXPECT_EQ(At(page.image, 150, 1210), 0xC8DCFFu);
  EXPECT_FALSE(InkBox(page.image.copy(0, 1600, 1240, 100), 0xFAFAEB).isEmpty());
}

TEST(MetafileText, GlyphsLaidOutAreCountedWhateverTheirSize) {
  TextApp();
  // Laying a glyph out costs the same at any size: poly-text entries sharing one string lay out
  // far more glyphs than the file has bytes, and are refused after as many as its bytes allow,
  // even where the glyphs are small on the picture; a page of words within them draws whole.
  const TCharged shared = Charged(SharedPolyText(500, 200, 1000, 12, 7, 2), QSize(500, 500));
  ASSERT_FALSE(shared.whole) << "200,000 glyphs laid out from a file of "
                             << SharedPolyText(500, 200, 1000, 12, 7, 2).size() << " bytes";
  const TCharged page = Charged(TextPage(3000, 0), QSize(620, 877));
  EXPECT_TRUE(page.whole);
  // The small files of far too many glyphs of the player's budget tests, at their own size, onto
  // the counting device.
  for (const TWorkFile& f : HostileFiles()) {
    if (!f.Text) continue;
    EXPECT_FALSE(PlayCounted(f.Bytes, QSize(f.Width, f.Height), 2, f.What).Whole) << f.What;
  }
}

TEST(MetafileText, ClippedTextsUnderAClipRegionSetItOnce) {
  TextApp();
  // A clip region of one-pixel strips across the picture and hundreds of texts each clipped to its
  // rectangle, onto a device that counts the regions set and the spans the engine expands each into
  // (a span for each rectangle on each row it covers), under a limit of twice the budget. The region is set
  // and charged once for texts whose rectangle holds the clip or is the same for each; texts cut to
  // a different rectangle each time are charged each cut and refused once they pass the budget. A
  // region set again for each text asks for hundreds of times the spans, and fails here.
  // Each text's rectangle: the picture (0), its left half (1), or a half a column further on for
  // each text (2).
  auto file = [](int side, int strips, int texts, int cut) {
    TEmfWriter w(side, side);
    std::vector<U_RECTL> clip;
    for (int i = 0; i < strips; ++i) {
      const auto x = int32_t(int64_t(i) * side / strips);
      clip.push_back(Rc(x, 0, x + 1, side));
    }
    w.Add(ClipRegion(clip));
    for (int i = 0; i < texts; ++i) {
      const int32_t from = cut == 2 ? i : 0;
      const U_RECTL rect = cut == 0 ? Rc(0, 0, side, side) : Rc(from, 0, from + side / 2, side);
      w.Add(TextW(10 + i % 50 * 20, 10 + i / 50 * 20, "HH", U_ETO_CLIPPED, rect));
    }
    return w.Finish();
  };
  // The region of `strips` strips over a picture of `side`.
  auto region = [](int side, int strips) {
    std::vector<QRect> clip;
    for (int i = 0; i < strips; ++i) clip.emplace_back(int(int64_t(i) * side / strips), 0, 1, side);
    return *UniteRects(clip);
  };
  // As many strips as half the picture's budget sets once (each span written into fresh memory),
  // and as the memory a clip's spans may take allows.
  auto halfBudget = [](int side) {
    const double charged = double(MetafileWorkBudget(side, side).Work) / 2 /
                           (double(side) * double(kClipSpanWork + kClipSpanBytes * kFreshByteWork));
    const int64_t spans = std::max(int64_t(side) * side / kClipSpanPixels, kLeastClipSpans);
    return int(std::min(charged, double(spans / side)));
  };
  const struct {
    std::string what;
    int side, strips, texts, cut;
    bool whole;
  } cases[] = {
      {"strips under 400 texts clipped to the picture", 8000, halfBudget(8000), 400, 0, true},
      {"strips under 400 texts clipped to the left half", 2000, halfBudget(2000), 400, 1, true},
      {"strips under 400 texts each clipped to another half", 2000, halfBudget(2000), 400, 2, false},
  };
  for (const auto& c : cases) {
    const std::string named = std::to_string(c.strips) + " " + c.what;
    const char* what = named.c_str();
    const TCounted p = PlayCounted(file(c.side, c.strips, c.texts, c.cut), QSize(c.side, c.side), 2, what);
    EXPECT_EQ(p.Whole, c.whole) << what;
    EXPECT_GE(p.Charged, p.Counted / 2) << what;
    if (!c.whole) continue;
    const QRegion clip = region(c.side, c.strips);
    int64_t once = 0;
    for (const QRect& r : clip) once += r.height();
    EXPECT_LE(p.ClipSpans, once) << what << ": the region's spans, set once";
    EXPECT_GE(p.ClipSpans, once / 3) << what;
    EXPECT_LE(p.ClipSets, 3) << what << ": regions set";
    if (c.cut == 0) {
      EXPECT_GE(p.Charged, ClipSpanWork(clip)) << what << ": the region charged its spans";
    }
  }
}

TEST(MetafileText, GlyphsAreChargedWhatTheEngineIsAskedFor) {
  TextApp();
  // Poly-text records of huge glyphs and of many small ones, at 8000 x 8000, onto a device that
  // counts the glyphs and glyph boxes the engine is asked to draw, and the characters laid out
  // (counted as they come out of the layout), under a limit of twice the budget: the heavy ones are
  // refused before the engine is asked for more (a glyph box charged a plain fill's pixel would let
  // the player ask for several times the budget, and fail here), ordinary text draws whole,
  // charged within half and twice of what is done.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool whole;
  } cases[] = {
      {"300 poly-text entries sharing 500 characters of 2000-pixel glyphs",
       SharedPolyText(8000, 300, 500, 2000, 16, 26), false},
      {"60 poly-text entries sharing 40 characters of 8000-pixel glyphs",
       SharedPolyText(8000, 60, 40, 8000, 200, 130), false},
      {"2000 poly-text entries sharing 1000 characters of 12-pixel glyphs",
       SharedPolyText(8000, 2000, 1000, 12, 7, 4), false},
      {"150 poly-text entries sharing 40 characters of 20-pixel glyphs",
       SharedPolyText(8000, 150, 40, 20, 12, 13), true},
      {"a page of 3000 words", TextPage(3000, 200), true},
  };
  for (const auto& c : cases) {
    const TCounted p = PlayCounted(c.bytes, QSize(8000, 8000), 2, c.what);
    EXPECT_EQ(p.Whole, c.whole) << c.what;
    if (p.Whole) {
      EXPECT_GE(double(p.Charged), double(p.Done) / 2) << c.what;
      EXPECT_LE(double(p.Charged), double(p.Done) * 2) << c.what;
    }
  }
}

TEST(MetafileText, MarksOverlaidInOneRecordAreDrawnAndChargedGlyphByGlyph) {
  TextApp();
  // One text record of "a" and thousands of combining marks without advances, all over one another
  // in a huge font, at 8000 x 8000 onto the counting device under a limit of twice the budget. Handed
  // to the engine as one text, their outlines make one figure whose rows each cross some ten
  // thousand edges (a fill of minutes, charged as one glyph's box): the count passes its limit at
  // once. Drawn a glyph at a time, each charged its own box first, they are refused within the
  // budget, or drawn whole within it where little of each glyph is on the picture, each call to the
  // engine one glyph.
  const struct {
    const char* what;
    int marks;
    int32_t pixels;
    bool whole;
  } cases[] = {
      {"8190 marks at 4000 pixels", 8190, 4000, false},
      {"8190 marks at 8000 pixels", 8190, 8000, false},
      {"500 marks at 32000 pixels, little of each on the picture", 500, 32000, true},
  };
  for (const auto& c : cases) {
    const TCounted p = PlayCounted(OverlaidMarks(8000, c.marks, c.pixels), QSize(8000, 8000), 2, c.what);
    EXPECT_EQ(p.Whole, c.whole) << c.what;
    EXPECT_LE(p.Charged, p.Budget) << c.what;
    if (c.whole) {
      EXPECT_LE(p.Counted, p.Budget) << c.what;
    }
  }
  // A few marks at an ordinary size draw whole, one call to the engine a glyph.
  const TCounted few = PlayCounted(OverlaidMarks(400, 8, 40), QSize(400, 400), 2, "8 marks at 40 pixels");
  EXPECT_TRUE(few.Whole);
  EXPECT_EQ(few.Draws, 9) << "each glyph drawn alone";
}

}  // namespace
}  // namespace rv::metatest
