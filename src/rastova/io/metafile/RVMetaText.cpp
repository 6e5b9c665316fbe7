// Text of metafile playback: the logical font made a Qt font at the size the mapping gives it,
// placed by the text alignment, turned by the escapement, spaced by the records' character
// advances, over the background colour in the opaque background mode.
//
// Fonts come from the window system, so text is drawn only while a QGuiApplication runs; without
// one the record's opaque rectangle is still filled and the text left out.
#include <uemf.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <set>
#include <tuple>
#include <unordered_map>

#include "common/Round.h"
#include "platform/gfx/Canvas.h"
#include "rastova/io/metafile/RVMetaDC.h"

namespace rv {

namespace {

// Pixel sizes above this are not asked of the fonts (the picture's size bounds them before).
constexpr double kMaxFontPixels = 1 << 16;

// The length of the logical vector v in target pixels.
double MappedLength(const QTransform& t, QPointF v) {
  const QPointF d = t.map(v) - t.map(QPointF(0, 0));
  return std::hypot(d.x(), d.y());
}

// Whether a character laid out alone is its primary face's glyph for it, as the cmap gives it,
// placed at its origin, running left to right: letters, digits, punctuation, symbols and the
// space of Latin and of the characters all scripts share, but for those of right-to-left text and
// the object replacement characters. Marks, controls, format characters, other separators and
// other scripts (for which Qt may take a face of its own for the script) go through the layout.
// (Each of the some 34,000 such characters of every installed family has been seen to lay out so.)
bool DrawnAsCoded(QChar c) {
  if (c.isSurrogate() || (c.unicode() >= 0xFFF9 && c.unicode() <= 0xFFFC)) return false;
  const QChar::Direction direction = c.direction();
  if (direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN) return false;
  if (c != QChar(u' ')) {
    switch (c.category()) {
      case QChar::Letter_Uppercase:
      case QChar::Letter_Lowercase:
      case QChar::Letter_Titlecase:
      case QChar::Letter_Modifier:
      case QChar::Letter_Other:
      case QChar::Number_DecimalDigit:
      case QChar::Number_Letter:
      case QChar::Number_Other:
      case QChar::Punctuation_Connector:
      case QChar::Punctuation_Dash:
      case QChar::Punctuation_Open:
      case QChar::Punctuation_Close:
      case QChar::Punctuation_InitialQuote:
      case QChar::Punctuation_FinalQuote:
      case QChar::Punctuation_Other:
      case QChar::Symbol_Math:
      case QChar::Symbol_Currency:
      case QChar::Symbol_Modifier:
      case QChar::Symbol_Other:
        break;
      default:
        return false;
    }
  }
  const QChar::Script script = c.script();
  return script == QChar::Script_Common || script == QChar::Script_Latin;
}

// The writing system of the scripts for which Qt, looking for a face of a character among those it
// falls back to, also tries to shape the character with every face it opens (the scripts of Indian
// and neighbouring writing, which ask for OpenType's tables): where no installed face covers the
// script, a search some thirty times as long as for others; Any for the other scripts.
QFontDatabase::WritingSystem ShapedWritingSystem(char32_t c) {
  switch (QChar::script(c)) {
    case QChar::Script_Syriac:
      return QFontDatabase::Syriac;
    case QChar::Script_Thaana:
      return QFontDatabase::Thaana;
    case QChar::Script_Devanagari:
      return QFontDatabase::Devanagari;
    case QChar::Script_Bengali:
      return QFontDatabase::Bengali;
    case QChar::Script_Gurmukhi:
      return QFontDatabase::Gurmukhi;
    case QChar::Script_Gujarati:
      return QFontDatabase::Gujarati;
    case QChar::Script_Oriya:
      return QFontDatabase::Oriya;
    case QChar::Script_Tamil:
      return QFontDatabase::Tamil;
    case QChar::Script_Telugu:
      return QFontDatabase::Telugu;
    case QChar::Script_Kannada:
      return QFontDatabase::Kannada;
    case QChar::Script_Malayalam:
      return QFontDatabase::Malayalam;
    case QChar::Script_Sinhala:
      return QFontDatabase::Sinhala;
    case QChar::Script_Khmer:
      return QFontDatabase::Khmer;
    case QChar::Script_Nko:
      return QFontDatabase::Nko;
    default:
      return QFontDatabase::Any;
  }
}

thread_local const testing::ShapedScriptFaces* tShapedScriptFaces = nullptr;
thread_local const testing::InstalledFamilies* tInstalledFamilies = nullptr;

// Whether the fallback search for c's script is the long one: a shaped script that no installed
// face covers (asked of the font database once a process for each script).
bool LongFallbackSearch(char32_t c) {
  const QFontDatabase::WritingSystem system = ShapedWritingSystem(c);
  if (system == QFontDatabase::Any) return false;
  if (tShapedScriptFaces) return !tShapedScriptFaces->Installed;
  static std::mutex lock;
  static std::map<int, bool> covered;
  const std::lock_guard<std::mutex> hold(lock);
  auto at = covered.find(int(system));
  if (at == covered.end()) at = covered.emplace(int(system), !QFontDatabase::families(system).isEmpty()).first;
  return !at->second;
}

// The writing systems of the font database that the scripts of other characters without faces of
// their own are written in (Qt's search for them goes through the faces' tables of characters, as
// for any script, without shaping); Any where the database keeps none.
QFontDatabase::WritingSystem PlainWritingSystem(char32_t c) {
  switch (QChar::script(c)) {
    case QChar::Script_Greek:
      return QFontDatabase::Greek;
    case QChar::Script_Cyrillic:
      return QFontDatabase::Cyrillic;
    case QChar::Script_Armenian:
      return QFontDatabase::Armenian;
    case QChar::Script_Hebrew:
      return QFontDatabase::Hebrew;
    case QChar::Script_Arabic:
      return QFontDatabase::Arabic;
    case QChar::Script_Thai:
      return QFontDatabase::Thai;
    case QChar::Script_Lao:
      return QFontDatabase::Lao;
    case QChar::Script_Tibetan:
      return QFontDatabase::Tibetan;
    case QChar::Script_Myanmar:
      return QFontDatabase::Myanmar;
    case QChar::Script_Georgian:
      return QFontDatabase::Georgian;
    case QChar::Script_Han:
      return QFontDatabase::SimplifiedChinese;
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
      return QFontDatabase::Japanese;
    case QChar::Script_Hangul:
      return QFontDatabase::Korean;
    case QChar::Script_Ogham:
      return QFontDatabase::Ogham;
    case QChar::Script_Runic:
      return QFontDatabase::Runic;
    default:
      return QFontDatabase::Any;
  }
}

// Whether no installed face covers the script of c, which is not shaped: asked of the font database
// once a process for each writing system (Han characters of any of the three it is written in);
// false where the database keeps none for the script.
bool UncoveredPlainScript(char32_t c) {
  const QFontDatabase::WritingSystem system = PlainWritingSystem(c);
  if (system == QFontDatabase::Any) return false;
  static std::mutex lock;
  static std::map<int, bool> covered;
  const std::lock_guard<std::mutex> hold(lock);
  auto at = covered.find(int(system));
  if (at == covered.end()) {
    bool any = !QFontDatabase::families(system).isEmpty();
    if (system == QFontDatabase::SimplifiedChinese)
      any = any || !QFontDatabase::families(QFontDatabase::TraditionalChinese).isEmpty() ||
            !QFontDatabase::families(QFontDatabase::Japanese).isEmpty();
    at = covered.emplace(int(system), any).first;
  }
  return !at->second;
}

// The families of faces installed, which a search that finds no face goes through: asked of the
// font database once a process.
int64_t FamiliesInstalled() {
  if (tInstalledFamilies) return tInstalledFamilies->Count;
  static const int64_t count = QFontDatabase::families().size();
  return count;
}

// The script Qt looks for a face of c in: the characters every script shares, marks and Latin go
// with the text around them, each other script apart (its characters are laid out as an item of
// their own, in the font's engine for that script, which searches once for all of them).
int SearchScript(char32_t c) {
  const QChar::Script script = QChar::script(c);
  return script == QChar::Script_Common || script == QChar::Script_Inherited || script == QChar::Script_Latin
             ? int(QChar::Script_Common)
             : int(script);
}

// What a search of the faces Qt falls back to for c's script costs in a font whose face lacks it:
// a face found for it at kFallbackFontWork; where no installed face covers the script, every family
// gone through besides, a shaped script's each opened and tried for shaping (kShapedFallbackWork a
// family), another's through its table of characters (kFallbackFaceWork a family).
int64_t SearchPrice(char32_t c) {
  int64_t each = 0;
  if (LongFallbackSearch(c))
    each = kShapedFallbackWork;
  else if (UncoveredPlainScript(c))
    each = kFallbackFaceWork;
  return DrawUnits(double(kFallbackFontWork) + double(FamiliesInstalled()) * double(each));
}

// The characters of a text, a surrogate pair as one: `each(c)` for each, until it returns false.
template <class Each>
void ForEachCharacter(const QString& text, Each&& each) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
    if (!each(c, i)) return;
    i += pair ? 1 : 0;
  }
}

// Whether Qt lays out `piece` without any face: characters of shaped scripts no installed face
// covers, with none of another script but those every script shares or that take the script of
// the character beside them (spaces, digits, punctuation, marks). Qt's search of the faces it
// falls back to finds none for them, and draws each as the box of a missing glyph, whatever the
// font; laid out in the font without the faces it falls back to, they come out as the same boxes
// at the same places, without the search (some hundred milliseconds a font size, for each script).
bool Faceless(const QString& piece) {
  bool shaped = false, other = false;
  ForEachCharacter(piece, [&](char32_t c, qsizetype) {
    if (LongFallbackSearch(c)) {
      shaped = true;
      return true;
    }
    const QChar::Script script = QChar::script(c);
    other = script != QChar::Script_Common && script != QChar::Script_Inherited;
    return !other;
  });
  return shaped && !other;
}

// `piece` laid out on one line, left to right, as a text record places it; the line (invalid when
// none could be made).
QTextLine LayOut(QTextLayout& layout) {
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(Qt::LeftToRight);
  option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(0);
  layout.endLayout();
  return line;
}

}  // namespace

testing::InstalledFamilies::InstalledFamilies(int64_t count) : Count(count), previous_(tInstalledFamilies) {
  tInstalledFamilies = this;
}
testing::InstalledFamilies::~InstalledFamilies() { tInstalledFamilies = previous_; }

testing::ShapedScriptFaces::ShapedScriptFaces(bool installed)
    : Installed(installed), previous_(tShapedScriptFaces) {
  tShapedScriptFaces = this;
}
testing::ShapedScriptFaces::~ShapedScriptFaces() { tShapedScriptFaces = previous_; }

// A font the playback made: the Qt font, its measures, and its primary face, the one that draws
// every character it has (Qt falls back to other faces for the rest), with the glyphs of it found
// so far. Kept for the rest of the playback, so that each distinct font is made, and its fallback
// faces searched for each script, once. A pricing keeps only the primary face's table of
// characters (of the family, weight and slant the drawing makes the font of).
struct TRVMetaFace {
  QFont Font;
  // The font without the faces Qt falls back to, which lays out the characters of a piece that
  // has no face (Faceless).
  QFont Unmerged;
  const QFont& LayoutFont(const QString& piece) const { return Faceless(piece) ? Unmerged : Font; }
  double Ascent = 0, Descent = 0, Height = 0, AverageWidth = 0;
  QRawFont Primary;
  // The scripts (SearchScript) whose characters it lacks were looked for in the faces Qt falls
  // back to.
  std::set<int> Searched;
  // A character's glyph in the primary face: its index (0: the face has none), its box about the
  // glyph's origin, and its advance.
  struct TGlyph {
    quint32 Index = 0;
    QRectF Box;
    double Advance = 0;
  };
  std::unordered_map<char16_t, TGlyph> Glyphs;

  const TGlyph& GlyphOf(QChar c) {
    auto [at, added] = Glyphs.try_emplace(c.unicode());
    if (added && Primary.supportsCharacter(c)) {
      const QList<quint32> index = Primary.glyphIndexesForString(QString(c));
      if (!index.isEmpty() && index[0] != 0) {
        at->second.Index = index[0];
        at->second.Box = Primary.boundingRect(index[0]);
        const QList<QPointF> advance = Primary.advancesForGlyphIndexes(index);
        at->second.Advance = advance.isEmpty() ? 0 : advance[0].x();
      }
    }
    return at->second;
  }
};

// The fonts a playback made, by what makes them distinct; in a pricing, the primary faces of the
// fonts priced by family, weight and slant, made once at a size of their own for their tables of
// characters.
struct TRVMetaFaces {
  using TKey = std::tuple<QString, int, bool, bool, bool, bool, int, int>;
  std::map<TKey, std::unique_ptr<TRVMetaFace>> Made;
  std::map<std::tuple<QString, int, bool>, QRawFont> Characters;
};

TRVMetaFace* TRVMetaDC::MadeFace(const TRVMetaFont& f, int pixelSize, int stretch) {
  if (!faces_) faces_ = std::make_shared<TRVMetaFaces>();
  const QString family =
      platform::StandInFontFamily(f.Face.isEmpty() ? std::string("Arial") : f.Face.toStdString());
  const int weight = f.Weight <= 0 ? 400 : std::clamp(f.Weight, 1, 1000);
  const bool plain = f.Quality == U_NONANTIALIASED_QUALITY;
  auto [at, added] = faces_->Made.try_emplace(
      TRVMetaFaces::TKey{family, weight, f.Italic, f.Underline, f.StrikeOut, plain, pixelSize, stretch});
  if (!added) return at->second.get();
  // Each distinct font is charged as it is made: the face looked up, sized and measured (the
  // system's font configuration is consulted for it).
  if (!Charge(kFontWork)) return nullptr;
  auto face = std::make_unique<TRVMetaFace>();
  // A pricing keeps the font's key and its price, and the table of characters of its primary face
  // (which tells what its texts send Qt to the faces it falls back to for): no font is made at its
  // size, no face measured.
  if (Pricing()) {
    auto [characters, first] = faces_->Characters.try_emplace({family, weight, f.Italic});
    if (first) {
      QFont probe(family);
      probe.setWeight(static_cast<QFont::Weight>(weight));
      probe.setItalic(f.Italic);
      probe.setPixelSize(100);
      characters->second = QRawFont::fromFont(probe);
    }
    face->Primary = characters->second;
    at->second = std::move(face);
    return at->second.get();
  }
  QFont& font = face->Font;
  font = QFont(family);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setItalic(f.Italic);
  font.setUnderline(f.Underline);
  font.setStrikeOut(f.StrikeOut);
  if (plain) font.setStyleStrategy(QFont::NoAntialias);
  font.setPixelSize(pixelSize);
  if (stretch > 0) font.setStretch(stretch);
  const QFontMetricsF metrics(font);
  face->Ascent = metrics.ascent();
  face->Descent = metrics.descent();
  face->Height = metrics.height();
  face->AverageWidth = metrics.averageCharWidth();
  face->Primary = QRawFont::fromFont(font);
  face->Unmerged = font;
  face->Unmerged.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
  at->second = std::move(face);
  return at->second.get();
}

TRVMetaFace* TRVMetaDC::FaceFor(const TRVMetaFont& f, double pixels, const QTransform& t) {
  double em = pixels;
  if (f.Height > 0) {
    // A cell height: the character height is the part of it the font's em takes.
    const TRVMetaFace* probe = MadeFace(f, 100, 0);
    if (!probe) return nullptr;
    const double cell = probe->Ascent + probe->Descent;
    if (cell > 0) em = pixels * 100 / cell;
  }
  const int pixelSize = std::max(1, common::RoundInt(std::min(em, kMaxFontPixels)));
  TRVMetaFace* face = MadeFace(f, pixelSize, 0);
  if (!face || f.Width == 0) return face;
  // The average character width the font asks for, as a stretch of the face.
  const double wanted = std::abs(f.Width) * MappedLength(t, QPointF(1, 0));
  // A pricing, without the face's measures, keys the stretched font by the width asked for.
  if (Pricing())
    return MadeFace(f, pixelSize, std::clamp(common::RoundInt(std::min(wanted, 1e6)), 1, 1 << 20));
  if (!(face->AverageWidth > 0)) return face;
  return MadeFace(f, pixelSize, std::clamp(common::RoundInt(100 * wanted / face->AverageWidth), 1, 4000));
}

bool TRVMetaDC::FallBack(TRVMetaFace& face, const QString& text, bool apart) {
  // The text is laid out a character at a time (`apart`), or whole: a piece that has no face is
  // laid out without a search.
  const bool faceless = !apart && Faceless(text);
  if (faceless) return true;
  bool fits = true;
  // For each script of a character its primary face lacks, the faces Qt falls back to are searched
  // as the text is measured or laid out, once for the font: charged before, at what the search
  // costs (SearchPrice), the same in a pricing (the face's table of characters asked) and in the
  // drawing. A script the face covers sends Qt to no other face.
  ForEachCharacter(text, [&](char32_t c, qsizetype i) {
    if (face.Primary.supportsCharacter(c)) return true;
    const int script = SearchScript(c);
    if (face.Searched.contains(script) || (apart && Faceless(text.mid(i, c > 0xFFFF ? 2 : 1)))) return true;
    face.Searched.insert(script);
    fits = Charge(SearchPrice(c));
    return fits;
  });
  return fits;
}

// A text being drawn: its font, the transform of its glyphs' coordinates to target pixels (the
// baseline's origin, turned by its direction), inside a path bracket the outline it adds to, and
// the decorations (underline, strike-out) its glyphs are drawn with.
struct TRVMetaDC::TTextRun {
  TRVMetaFace& Face;
  QTransform Glyphs;
  QPainterPath* Outline;
  int Decorations;

  // The box a glyph is charged and drawn by, in target pixels: its own, in glyph coordinates. For
  // characters no installed font has, Qt may answer with a box far away (near 100000, 100000) while
  // it draws them as boxes in the character cell: a box that does not even meet the cell's
  // neighbourhood is taken to be the cell.
  QRectF GlyphBox(QRectF own, QPointF at, double advance) const {
    const double em = Face.Height;
    const QRectF cell(at.x(), at.y() - Face.Ascent, std::max(advance, em), em);
    if (!(own.intersects(cell.adjusted(-4 * em, -4 * em, 4 * em, 4 * em)))) own = cell;
    return Glyphs.mapRect(own);
  }
};

bool TRVMetaDC::PutGlyph(const TTextRun& run, const QRawFont& raw, quint32 index, QPointF at,
                         const QRectF& own, double advance, int flags) {
  const QRectF box = run.GlyphBox(own.translated(at), at, advance);
  if (!ChargeBox(box, kGlyphBoxWeight) || !ChargeClipPieces(box, kClipPieceWork)) return false;
  if (!box.adjusted(-2, -2, 2, 2).intersects(QRectF(target_))) return true;
  QGlyphRun one;
  one.setRawFont(raw);
  one.setGlyphIndexes({index});
  one.setPositions({at});
  one.setFlags(QGlyphRun::GlyphRunFlags(flags));
  painter_.Pixels().drawGlyphRun(QPointF(0, 0), one);
  return true;
}

bool TRVMetaDC::PutText(TTextRun& run, QPointF at, const QString& piece) {
  TRVMetaFace& face = run.Face;
  if (run.Outline) {
    run.Outline->addText(at, face.LayoutFont(piece), piece);
    return true;
  }
  // A character its primary face has and draws as coded is drawn as the layout would draw it,
  // without one.
  if (piece.size() == 1 && DrawnAsCoded(piece[0])) {
    const TRVMetaFace::TGlyph& coded = face.GlyphOf(piece[0]);
    if (coded.Index != 0)
      return PutGlyph(run, face.Primary, coded.Index, at, coded.Box, coded.Advance, run.Decorations);
  }
  // Each character laid out is charged before; the glyphs laid out are told to the test-only count
  // of work done.
  if (!Charge(DrawUnits(double(piece.size()) * kLayoutGlyphWork))) return false;
  QTextLayout layout(piece, face.LayoutFont(piece));
  const QTextLine line = LayOut(layout);
  if (!line.isValid()) return true;
  const QList<QGlyphRun> runs = line.glyphRuns();
  if (Counting()) {
    int64_t laid = 0;
    for (const QGlyphRun& glyphs : runs) laid += glyphs.glyphIndexes().size();
    Done(laid * kLayoutGlyphWork.Value, "a text laid out");
  }
  const QPointF lineOrigin(at.x(), at.y() - line.ascent());
  int64_t laidOut = 0;
  for (const QGlyphRun& glyphs : runs) {
    const QList<quint32> indexes = glyphs.glyphIndexes();
    const QList<QPointF> positions = glyphs.positions();
    const QRawFont raw = glyphs.rawFont();
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(indexes);
    for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g) {
      // Laying out is charged by the characters before: a piece laid out into more glyphs than it
      // has characters is charged the rest as it comes.
      if (++laidOut > piece.size() && !ChargeGlyphs(1)) return false;
      const QPointF p = lineOrigin + positions[g];
      const double advance = g < advances.size() ? advances[g].x() : 0;
      if (!PutGlyph(run, raw, indexes[g], p, raw.boundingRect(indexes[g]), advance, int(glyphs.flags())))
        return false;
    }
  }
  return true;
}

void TRVMetaDC::Text(QPointF reference, const QString& text, std::span<const double> dx, uint32_t options,
                     const std::optional<QRectF>& rect) {
  const QTransform t = Transform();
  // For this text only, its background included: the rectangle within the clip, taken into the
  // clip region as it is set (a clip region is set again only when the cut changes what it
  // holds); under a clip path the painter cuts its clip to the rectangle.
  const bool clipped = rect && (options & U_ETO_CLIPPED) && !state_.InPath;
  if (clipped) textCut_ = TargetRegion(*rect);
  struct TUncut {
    std::optional<QRegion>& Cut;
    ~TUncut() { Cut.reset(); }
  } uncut{textCut_};
  // Inside a path bracket only the characters' outlines count: they join the path.
  if (rect && (options & U_ETO_OPAQUE) && !state_.InPath) {
    QPainterPath box;
    box.addRect(rect->normalized());
    if (BeginDraw(t, box.controlPointRect(), 1) && ChargeBox(t.mapRect(box.controlPointRect())))
      painter_.Pixels().fillPath(box, QColor::fromRgb(state_.BkColor));
  }
  if (text.isEmpty() || Exhausted() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  const bool updatePosition = state_.TextAlign & U_TA_UPDATECP;
  const QPointF anchor = updatePosition ? state_.Position : reference;
  // The pieces of the clip are charged for each glyph's box, and the background's, as drawn.
  if (!BeginDraw(t, QRectF(anchor, QSizeF(0, 0)), 1e9, 0)) return;
  const bool pathCut = clipped && state_.ClipPath;
  if (pathCut) {
    painter_.setTransform(QTransform());
    painter_.setClipRegion(*textCut_, Qt::IntersectClip);
  }
  const QString shown = text.left(qsizetype(kMaxTextChars));
  DrawTextRun(shown, dx.first(std::min(dx.size(), size_t(shown.size()))), anchor, t);
  if (pathCut) clipApplied_ = false;
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

std::optional<std::pair<QTransform, double>> TRVMetaDC::TextGlyphs(QPointF anchor,
                                                                   const QTransform& t) const {
  // The baseline's direction: the escapement (tenths of a degree, counter-clockwise as seen) is
  // an angle on the device, turned further by the world transform; the mapping of the page
  // only scales it, except that a mapping that flips one axis flips the angle with it: a label
  // at 2700 under a mapping whose y axis points up reads upwards, as its writer recorded it.
  // The characters themselves are never mirrored.
  const double e = state_.Font.Escapement / 10.0 * std::numbers::pi / 180;
  const QTransform page = PageTransform() * outer_;
  QPointF d = state_.World.map(QPointF(std::cos(e), -std::sin(e))) - state_.World.map(QPointF(0, 0));
  if (page.m11() * page.m22() < 0) d.setY(-d.y());
  d = QPointF(d.x() * std::abs(page.m11()), d.y() * std::abs(page.m22()));
  const double alongScale = std::hypot(d.x(), d.y());
  if (!(alongScale > 0)) return std::nullopt;
  const QPointF origin = t.map(anchor);
  QTransform glyphs;
  glyphs.translate(origin.x(), origin.y());
  glyphs.rotateRadians(std::atan2(d.y(), d.x()));
  return std::pair(glyphs, alongScale);
}

bool TRVMetaDC::PriceGlyphs(const QString& text, std::span<const double> dx, QPointF anchor,
                            const QTransform& t, double em) {
  const auto direction = TextGlyphs(anchor, t);
  if (!direction) return false;
  const QTransform glyphs = direction->first;
  const double alongScale = direction->second;
  Stepped(text.size());
  const double ascent = em, descent = em / 4;
  // Each character's advance, a surrogate pair's the sum of its two (without advances, half the em,
  // none for a mark or a format character, which the layout puts over the character before it);
  // and the text's width.
  std::vector<double> advances;
  double width = 0;
  ForEachCharacter(text, [&](char32_t c, qsizetype i) {
    const QChar::Category category = QChar::category(c);
    const bool over = category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
                      category == QChar::Other_Format;
    double a = dx.empty() && !over ? em / 2 : 0;
    for (qsizetype k = i; !dx.empty() && k < i + (c > 0xFFFF ? 2 : 1) && size_t(k) < dx.size(); ++k)
      a += std::isfinite(dx[size_t(k)]) ? dx[size_t(k)] * alongScale : 0;
    advances.push_back(a);
    width += a;
    return true;
  });
  if (!std::isfinite(width)) return false;
  const uint32_t align = state_.TextAlign & U_TA_CENTER;
  const double x = align == U_TA_RIGHT ? -width : align == U_TA_CENTER ? -width / 2 : 0;
  const double baseline = (state_.TextAlign & U_TA_BASELINE) == U_TA_BASELINE ? 0
                          : (state_.TextAlign & U_TA_BOTTOM)                  ? -descent
                                                                              : ascent;
  auto cell = [&](double from, double across) {
    return QRectF(from, baseline - ascent, across, ascent + descent);
  };
  QPainterPath cells;
  if (!state_.InPath && state_.BkMode == U_OPAQUE) {
    const QRectF box = glyphs.mapRect(cell(x, width));
    if (!ChargeBox(box) || !ChargeClipPieces(box, kClipPieceWork)) return false;
  }
  // A text without advances is laid out whole; with them, each character not drawn as coded.
  if (dx.empty() && !state_.InPath && !Charge(DrawUnits(double(text.size()) * kLayoutGlyphWork)))
    return false;
  double at = x;
  size_t n = 0;
  bool fits = true;
  ForEachCharacter(text, [&](char32_t c, qsizetype) {
    const double advance = advances[n++];
    const QRectF own = cell(at, std::max(advance, em / 2));
    at += advance;
    if (state_.InPath) {
      cells.addRect(own);
      return true;
    }
    const bool coded = c <= 0xFFFF && DrawnAsCoded(QChar(char16_t(c)));
    const QRectF box = glyphs.mapRect(own);
    fits = (coded || dx.empty() || Charge(DrawUnits(double(c > 0xFFFF ? 2 : 1) * kLayoutGlyphWork))) &&
           ChargeBox(box, kGlyphBoxWeight) && ChargeClipPieces(box, kClipPieceWork);
    return fits;
  });
  if (!fits) return false;
  if (state_.InPath && !PathFull(size_t(cells.elementCount()))) state_.Path.addPath(glyphs.map(cells));
  if (state_.TextAlign & U_TA_UPDATECP) {
    const QPointF end = glyphs.map(QPointF(x + width, 0));
    if (t.isInvertible()) state_.Position = t.inverted().map(end);
  }
  return true;
}

// Draws `text` from the logical point `anchor` (inside a path bracket: adds its outlines to the
// path); with U_TA_UPDATECP the current position moves to the end of the text. False when
// nothing could be drawn.
bool TRVMetaDC::DrawTextRun(const QString& text, std::span<const double> dx, QPointF anchor,
                            const QTransform& t) {
  const TRVMetaFont& f = state_.Font;
  const double yScale = MappedLength(t, QPointF(0, 1));
  double pixels = f.Height == 0 ? 12 : std::abs(f.Height) * yScale;
  if (!std::isfinite(pixels) || pixels < 0.5) return false;
  // A character four times the picture's size shows no more of the picture than one that size.
  pixels = std::min(pixels, 4.0 * std::max(target_.width(), target_.height()) + 16);
  // Laying out a glyph costs the same whatever its size: each is charged, drawn or not.
  if (!ChargeGlyphs(text.size())) return false;
  TRVMetaFace* face = FaceFor(f, pixels, t);
  if (!face || !FallBack(*face, text, !dx.empty())) return false;
  if (Pricing()) return PriceGlyphs(text, dx, anchor, t, pixels);
  const QFont& font = face->Font;
  const auto direction = TextGlyphs(anchor, t);
  if (!direction) return false;
  const QTransform glyphs = direction->first;
  const double alongScale = direction->second;
  // Advances in target pixels along the baseline.
  std::vector<double> advances;
  double width = 0;
  if (!dx.empty()) {
    advances.reserve(dx.size());
    for (double a : dx) {
      advances.push_back(std::isfinite(a) ? a * alongScale : 0);
      width += advances.back();
    }
  } else {
    width = QFontMetricsF(face->LayoutFont(text)).horizontalAdvance(text);
  }
  if (!std::isfinite(width)) return false;
  double x = 0;
  switch (state_.TextAlign & U_TA_CENTER) {
    case U_TA_RIGHT:
      x = -width;
      break;
    case U_TA_CENTER:
      x = -width / 2;
      break;
    default:
      break;
  }
  double baseline = face->Ascent;  // U_TA_TOP
  if ((state_.TextAlign & U_TA_BASELINE) == U_TA_BASELINE)
    baseline = 0;
  else if (state_.TextAlign & U_TA_BOTTOM)
    baseline = -face->Descent;
  QPainterPath outline;
  TTextRun run{*face, glyphs, state_.InPath ? &outline : nullptr, 0};
  if (font.underline()) run.Decorations |= QGlyphRun::Underline;
  if (font.strikeOut()) run.Decorations |= QGlyphRun::StrikeOut;
  auto put = [&](QPointF at, const QString& piece) { return PutText(run, at, piece); };
  if (!state_.InPath) {
    painter_.setTransform(glyphs);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRectF background(x, baseline - face->Ascent, width, face->Ascent + face->Descent);
    if (state_.BkMode == U_OPAQUE) {
      const QRectF box = glyphs.mapRect(background);
      if (!ChargeBox(box) || !ChargeClipPieces(box, kClipPieceWork)) return false;
      painter_.Pixels().fillRect(background, QColor::fromRgb(state_.BkColor));
    }
    painter_.setFont(font);
    painter_.setPen(QColor::fromRgb(state_.TextColor));
  }
  if (advances.empty()) {
    put(QPointF(x, baseline), text);
  } else {
    // Each character at its own advance; a surrogate pair is one character of two advances.
    double at = x;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
      if (!put(QPointF(at, baseline), text.mid(i, n))) return false;
      for (qsizetype k = 0; k < n && size_t(i + k) < advances.size(); ++k) at += advances[size_t(i + k)];
      i += n - 1;
    }
  }
  if (state_.InPath && !PathFull(size_t(outline.elementCount()))) state_.Path.addPath(glyphs.map(outline));
  if (state_.TextAlign & U_TA_UPDATECP) {
    const QPointF end = glyphs.map(QPointF(x + width, 0));
    if (t.isInvertible()) state_.Position = t.inverted().map(end);
  }
  return true;
}

}  // namespace rv
