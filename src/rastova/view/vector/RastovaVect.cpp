// The vector layer's store: objects and drawing order, the shared bitmap table, the object
// properties, and construction and destruction.
#include "rastova/view/vector/RastovaVect.h"
#include "rastova/view/vector/RVVectStreams.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/Round.h"
#include "rastova/core/RVPixelRoutines.h"
#include "rastova/core/draw/RVGeometry.h"
#include "rastova/view/text/RVEdit.h"
#include "rastova/view/text/RVTextControl.h"

namespace rv {

// Eleven unit names, from pixels to miles.
const char* const kRVUnitNames[11] = {"pixels",  "inches",     "km",   "mt",    "cm",   "mm",
                                      "microns", "nanometers", "feet", "yards", "miles"};

// ---------------------------------------------------------------- font record

void LogFontToFont(const LOGFONTA& LogFont, platform::TFont& Font) {
  // Only the face, height, four style bits, escapement and quality are carried over. The width,
  // orientation, character set and pitch of the LOGFONTA are not read.
  Font.Name = LogFontFaceName(LogFont);
  Font.SetHeight(LogFont.lfHeight);
  const uint8_t s = LogFontStyleBits(LogFont);
  Font.Style.Bold = s & fsBold;
  Font.Style.Italic = s & fsItalic;
  Font.Style.Underline = s & fsUnderline;
  Font.Style.StrikeOut = s & fsStrikeOut;
  Font.Escapement = LogFont.lfEscapement;
  Font.Quality = LogFont.lfQuality;
}

// ---------------------------------------------------------------- construction

TRastovaVect::TRastovaVect(QWidget* AOwner) : TRastovaView(AOwner) {
  // -1 means no object's text is being edited. Both editors stay hidden until an edit starts.
  EditingObject = -1;
  TextEdit = std::make_unique<TRVEdit>(this);
  TextEdit->hide();
  MemoEdit = std::make_unique<TRVTextControl>(this);
  MemoEdit->hide();
  FObjGripImage = std::make_unique<platform::TBitmap>();
  // The template.
  TRVVObjRecord& t = NewObjectTemplate;
  // The box corners are inclusive, so the template is 64 x 64 (width is X2 - X1 + 1). The arc runs
  // from 0 to 2π, a full turn.
  t.X1 = 0, t.Y1 = 0, t.X2 = 63, t.Y2 = 63;
  t.ArcStartingAngle = 0;
  t.ArcEndingAngle = 6.283185307179586;
  t.PenColor = 0xFFFFFF;
  t.PenStyle = platform::psSolid;
  t.PenWidth = 1;
  t.BrushColor = 0xFFFFFF;
  t.BrushStyle = platform::bsClear;
  t.LabelBrushColor = 0xFFFFFF;
  t.LabelBrushStyle = platform::bsSolid;
  t.ShapeWidth = 10;
  t.ShapeHeight = 20;
  t.LabelPos = rvlEnd;
  t.LabelBorder = rvlRectangle;
  t.BitmapIdx = -1;
  // The template's picture goes through AttachObjBitmap, so it occupies a shared slot like any
  // object's.
  SetObjBitmapFromIcon(kObjTemplate, "APPLICATION", 64, 64);
  platform::TFont canvasFont;
  canvasFont.Name = "Arial";
  // AssignObjFont also sets the template's pen colour to the font's colour, replacing the value
  // set above.
  AssignObjFont(kObjTemplate, canvasFont);
  t.MemoBorderColor = 0xFFFFFF;
  t.MemoBorderStyle = platform::psSolid;
  t.MemoCharsBrushStyle = platform::bsSolid;
  // Stored in tenths of a degree, so this reads back as -1.0 through GetObjTextCurveCharRot.
  t.CurveCharRot = -10;
  t.FontLocked = true;
  t.FontQuality = rvfqAntialiased;
  t.TextEditable = true;
  t.Style = rvvsSelectable | rvvsMoveable | rvvsSizeable | rvvsVisible;
  t.RulerUnit = FMUnit;
  t.RulerType = rvrtQUOTECENTER;
  t.AnglePoints[0] = {50, 50};
  t.Transparency = 255;
  // Measuring, grips, hint.
  ComputeMeasureScale(MeasureScaleX, MeasureScaleY, FMUnit);
  GripPen.Color = platform::clBlack;
  GripPen.Style = platform::psSolid;
  GripPen.Mode = platform::pmCopy;
  GripPen.Width = 1;
  GripBrush.Color = 0xBAFFFF;
  GripBrush.Style = platform::bsSolid;
  HintFont.Color = platform::clBlack;
  HintFont.Style.Bold = true;
  HintBrush.Color = 0x60FFFF;
  HintBrush.Style = platform::bsSolid;
  HintBackground = std::make_unique<platform::TBitmap>(1, 1, platform::pf24bit);
  RubberPen.Color = platform::clBlack;
  // A pmNot pen inverts what it covers, so drawing the same rubber band twice restores the
  // picture.
  RubberPen.Mode = platform::pmNot;
  RubberPen.Width = 1;
  RubberPen.Style = platform::psSolid;
  QualityTimer = std::make_unique<platform::TTimer>();
  QualityTimer->SetInterval(50);
  QualityTimer->SetEnabled(false);
  // The timer starts disabled. Once enabled, it calls QualityTimerTick every 50 ms until disabled
  // again or destroyed.
  QualityTimer->OnTimer = [this](platform::TTimer*) { QualityTimerTick(); };
}

TRastovaVect::~TRastovaVect() {
  // The timer goes before the objects, so no tick runs on freed records. The template is freed
  // apart because FreeAllObjects only walks ObjectOrder.
  CheckFreedOutsideOperations();
  FDestroying = true;
  EndTextEdit();
  QualityTimer.reset();
  FreeAllObjects();
  FreeObjData(NewObjectTemplate);
  Objects.clear();
  SelObjects.clear();
  SharedBitmaps.clear();
  DrawCache.reset();
}

// ---------------------------------------------------------------- handles and store

bool TRastovaVect::ValidHandle(int32_t hobj) const {
  // Handles index the store (Objects), not the drawing order. kObjLast is valid only while the
  // store has a record.
  if (hobj == kObjTemplate) return true;
  if (hobj == kObjLast) return !Objects.empty();
  return hobj >= 0 && hobj < ObjectsCount();
}

TRVVObjRecord* TRastovaVect::GetObj(int32_t hobj) {
  if (!ValidHandle(hobj)) return nullptr;
  if (hobj == kObjTemplate) return &NewObjectTemplate;
  // The last record of the store, which is not necessarily the last one drawn.
  if (hobj == kObjLast) return &Objects.back();
  return &Objects[size_t(hobj)];
}

void TRastovaVect::ObjChanged(int32_t hobj) {
  // The template is never drawn, so changing it needs no redraw.
  if (hobj != kObjTemplate) Update();
}

// Growth happens only at multiples of 512: size 0 reserves 522, and size 512 reserves 1034.
// Between those points the capacity stays above the size, so push_back never moves records, and
// pointers into Objects change only here. InstallObjects reaches the same capacity with (n - 1) /
// 512 * 512 + 522, for example 1034 for 600 records.
void TRastovaVect::GrowStore() {
  // Room for count + 522 whenever the count reaches a multiple of 512 (0 included).
  if (Objects.size() % 512 == 0) {
    Objects.reserve(Objects.size() + 522);
    FObjectsAlloc = static_cast<int32_t>(Objects.size() + 522);
    // The records moved: extended objects must not keep pointing at the old ones.
    for (TRVVObjRecord& o : Objects)
      if (o.ExtendedObject) o.ExtendedObject->ObjRecord = &o;
  }
  if (ObjectOrder.size() % 512 == 0) {
    ObjectOrder.reserve(ObjectOrder.size() + 522);
    FOrderAlloc = static_cast<int32_t>(ObjectOrder.size() + 522);
  }
}

int32_t TRastovaVect::AddNewObject(const TRVVObjRecord& Source) {
  if (ChangesRefused()) return -1;
  // A record of this store given as the source would move when the store grows.
  if (!Objects.empty() && &Source >= Objects.data() && &Source < Objects.data() + Objects.size() &&
      Objects.size() % 512 == 0) {
    const TRVVObjRecord copy = Source;
    return AddNewObject(copy);
  }
  GrowStore();
  // The new handle is the store's count before the push, so handles are indexes of Objects.
  const int32_t h = ObjectsCount();
  Objects.push_back(Source);
  ObjectOrder.push_back(h);
  TRVVObjRecord& o = Objects.back();
  // The new record takes no slot, user data or extended object from the source. User data is not
  // copied at all, and the extended object and bitmap are obtained again below.
  o.BitmapIdx = -1;
  o.UserData = nullptr;
  o.UserDataLen = 0;
  // An extended object is never shared: the copy gets a new instance of its class.
  o.ExtendedObject = nullptr;
  if (Source.Kind == rvkEXTENDED && Source.ExtendedObject) {
    o.ExtendedObject = Source.ExtendedObject->Clone();
    if (o.ExtendedObject) {
      o.ExtendedObject->ObjRecord = &o;
      o.ExtendedObject->SetHandle(h);
    }
  }
  KeepDataOfKind(o);
  // Source.BitmapIdx is read as a slot of this layer's table. Callers with a record from another
  // layer clear it first.
  if (Source.Kind == rvkBITMAP || (Source.Kind == rvkMEMO && Source.MemoHasBitmap))
    ShareObjBitmap(h, Source.BitmapIdx);
  return h;
}

void TRastovaVect::FreeObjText(TRVVObjRecord& Obj) {
  if (ChangesRefused()) return;
  Obj.Text.clear();
  // Memo character formats go with the text, so a new text never keeps formats indexed for the old
  // one.
  Obj.MemoCharFormatIdx.clear();
  Obj.MemoCharFormats.clear();
}

void TRastovaVect::FreeObjData(TRVVObjRecord& Obj) {
  if (ChangesRefused()) return;
  // Only this record's reference is dropped. The picture itself goes only when no other object
  // holds the slot.
  ReleaseSharedBitmap(Obj.BitmapIdx);
  Obj.BitmapIdx = -1;
  Obj.Name.clear();
  Obj.LogFont.reset();
  FreeObjText(Obj);
  Obj.CurvePoints.clear();
  Obj.CurvePointsCount = 0;
  ClearPolylinePoints(Obj);
  Obj.DrawnPoints.clear();
  Obj.DrawnPointsCount = Obj.DrawnPointsAlloc = 0;
  Obj.SoftShadow = TRVVSoftShadow{};
  // ---- extended objects are owned by their record
  delete Obj.ExtendedObject;
  // ----
  Obj.ExtendedObject = nullptr;
  // User data is freed with std::free only when its length is positive. With length 0 the pointer
  // is left in place.
  if (Obj.UserDataLen > 0) {
    std::free(Obj.UserData);
    Obj.UserData = nullptr;
    Obj.UserDataLen = 0;
  }
}

void TRastovaVect::FreeAllObjects() {
  if (ChangesRefused()) return;
  // Only records listed in ObjectOrder are freed. Objects keeps its records, and only the order is
  // emptied.
  for (int32_t h : ObjectOrder)
    if (h >= 0 && h < ObjectsCount()) FreeObjData(Objects[size_t(h)]);
  ObjectOrder.clear();
}

void TRastovaVect::RemoveAllObjects() {
  if (ChangesRefused()) return;
  CancelInteraction();
  // The undo snapshot is taken before anything is removed, so it holds the objects as they were.
  if (ObjAutoUndo) SaveObjUndo();
  // The records go whole below (their strings and lists with them) and so does the bitmap
  // table, so only what a record owns outside itself is freed one by one.
  for (int32_t h : ObjectOrder) {
    if (h < 0 || h >= ObjectsCount()) continue;
    TRVVObjRecord& o = Objects[size_t(h)];
    delete o.ExtendedObject;
    o.ExtendedObject = nullptr;
    if (o.UserDataLen > 0) std::free(o.UserData);
    o.UserData = nullptr;
    o.UserDataLen = 0;
  }
  ObjectOrder.clear();
  SelObjects.clear();
  Objects.clear();
  // Capacity is released and both counters are reset. The next AddNewObject starts again at 522
  // records.
  Objects.shrink_to_fit();
  ObjectOrder.shrink_to_fit();
  FObjectsAlloc = FOrderAlloc = 0;
  // The template's bitmap outlives the objects: it is taken out, the table emptied, and it is
  // attached again (landing in slot 0).
  std::unique_ptr<TRVBitmap> kept;
  const int32_t ti = NewObjectTemplate.BitmapIdx;
  if (ti >= 0 && ti < SharedBitmapsCount() && SharedBitmaps[size_t(ti)].Bitmap)
    kept = std::move(SharedBitmaps[size_t(ti)].Bitmap);
  SharedBitmaps.clear();
  NewObjectTemplate.BitmapIdx = -1;
  if (kept) AttachObjBitmap(kObjTemplate, kept.get());
  DoVectorialChanged();
  Update();
}

void TRastovaVect::ClearPolylinePoints(TRVVObjRecord& Obj) {
  if (ChangesRefused()) return;
  Obj.PolyPoints.clear();
  Obj.PolyPointsCount = Obj.PolyPointsAlloc = 0;
  Obj.PolyBaseX1 = Obj.PolyBaseY1 = Obj.PolyBaseX2 = Obj.PolyBaseY2 = 0;
}

void TRastovaVect::AddPolylinePoint(int32_t hobj, int32_t X, int32_t Y) {
  if (ChangesRefused()) return;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o) return;
  // A point equal to the last one is ignored, so repeated mouse positions add nothing.
  if (o->PolyPointsCount > 0) {
    const TRVPoint& last = o->PolyPoints[size_t(o->PolyPointsCount - 1)];
    if (last.x == X && last.y == Y) return;
  }
  ++o->PolyPointsCount;
  if (o->PolyPointsCount > o->PolyPointsAlloc) {
    // The capacity doubles past the count: the 1st point allocates 2 and the 3rd allocates 6.
    o->PolyPointsAlloc = o->PolyPointsCount * 2;
    o->PolyPoints.resize(size_t(o->PolyPointsAlloc));
  }
  o->PolyPoints[size_t(o->PolyPointsCount - 1)] = {X, Y};
  // The box only grows to take the point in, so it starts from whatever box the object already
  // had.
  o->X1 = std::min(o->X1, X);
  o->Y1 = std::min(o->Y1, Y);
  o->X2 = std::max(o->X2, X);
  o->Y2 = std::max(o->Y2, Y);
  // The base box records the box as of the last point added. Reading a point maps it through
  // GetPolylineScale and MapPolylinePoint.
  o->PolyBaseX1 = o->X1, o->PolyBaseY1 = o->Y1, o->PolyBaseX2 = o->X2, o->PolyBaseY2 = o->Y2;
}

void TRastovaVect::AssignObjFont(int32_t hobj, const platform::TFont& Font) {
  if (ChangesRefused()) return;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o) return;
  // An object without a font gets one here. The template's font is created this way in the
  // constructor.
  if (!o->LogFont) o->LogFont.emplace();
  LOGFONTA& f = *o->LogFont;
  f.lfHeight = Font.Height();
  f.lfWidth = 0;
  f.lfEscapement = Font.Escapement;
  // Orientation always follows the escapement. Weight is 700 for bold and 400 otherwise, so any
  // other weight is lost.
  f.lfOrientation = Font.Escapement;
  f.lfWeight = Font.Style.Bold ? 700 : 400;
  f.lfItalic = Font.Style.Italic;
  f.lfUnderline = Font.Style.Underline;
  f.lfStrikeOut = Font.Style.StrikeOut;
  f.lfCharSet = 1;
  f.lfOutPrecision = 0;
  f.lfClipPrecision = 0;
  f.lfQuality = Font.Quality;
  f.lfPitchAndFamily = 0;
  SetLogFontFaceName(f, Font.Name);
  // The font's colour is stored as the object's pen colour, since no record field holds a text
  // colour.
  o->PenColor = Font.Color;
  ObjChanged(hobj);
}

void TRastovaVect::SetObjBitmapFromIcon(int32_t hobj, const std::string& IconName, int32_t Width, int32_t Height) {
  if (ChangesRefused()) return;
  if (!GetObj(hobj) || Width <= 0 || Height <= 0) return;
  // The icons are pictures of the library's resources; a missing one leaves the bitmap black.
  platform::TBitmap work(Width, Height, platform::pf24bit);
  // The picture is drawn scaled to Width x Height, so a 32 x 32 icon fills a 64 x 64 bitmap.
  const QImage icon(QString(":/rastova/icons/%1.png").arg(QString::fromStdString(IconName)));
  if (!icon.isNull()) {
    QImage surface = work.Image();
    QPainter p(&surface);
    p.drawImage(QRect(0, 0, Width, Height), icon);
  }
  TRVBitmap b;
  b.Assign(&work);
  // `b` is local. AttachObjBitmap either copies it into a new slot or shares an equal bitmap
  // already in the table.
  AttachObjBitmap(hobj, &b);
  ObjChanged(hobj);
}

// ---------------------------------------------------------------- shared bitmaps

TRVBitmap* TRastovaVect::GetSharedBitmap(int32_t Index) {
  if (Index < 0 || Index >= SharedBitmapsCount()) return nullptr;
  // Null both for an index outside the table and for a freed slot.
  return SharedBitmaps[size_t(Index)].Bitmap.get();
}

TRVBitmap* TRastovaVect::GetSharedBitmapAlpha(int32_t Index) {
  TRVBitmap* b = GetSharedBitmap(Index);
  return b ? b->AlphaBitmap() : nullptr;
}

namespace {
// A quick look before the full compare: the first bytes (up to 256, whole eight-byte words) of
// the middle row. Bitmaps of equal size and alpha presence whose samples differ are never
// compared row by row.
struct TBitmapSample {
  int32_t Width = 0, Height = 0;
  bool HasAlpha = false;
  size_t Length = 0;
  uint8_t Bytes[256] = {};

  explicit TBitmapSample(TRVBitmap& b) : Width(b.GetWidth()), Height(b.GetHeight()), HasAlpha(b.HasAlphaBitmap()) {
    // The sample is capped at 256 bytes and rounded down to whole eight-byte words. A 100-byte row
    // samples 96 bytes, and a 1000-byte row samples 256.
    Length = std::min<size_t>(size_t(std::max(0, b.GetRowLen())), sizeof(Bytes)) / 8 * 8;
    if (Height <= 0 || Length == 0) return;
    if (const uint8_t* row = b.GetScanLine(Height / 2)) std::memcpy(Bytes, row, Length);
    else Length = 0;
  }
  // Whether b may equal the sampled bitmap.
  bool MayEqual(TRVBitmap& b) const {
    if (b.GetWidth() != Width || b.GetHeight() != Height || b.HasAlphaBitmap() != HasAlpha) return false;
    const size_t length = std::min<size_t>(size_t(std::max(0, b.GetRowLen())), sizeof(Bytes)) / 8 * 8;
    if (length != Length) return false;
    // With no bytes sampled, matching sizes are enough to go on to the full SameBitmaps compare.
    if (Height <= 0 || Length == 0) return true;
    const uint8_t* row = b.GetScanLine(Height / 2);
    return row && std::memcmp(row, Bytes, Length) == 0;
  }
};
}  // namespace

int32_t TRastovaVect::FindSharedBitmap(TRVBitmap* Bitmap) {
  if (!Bitmap) return -1;
  const TBitmapSample sample(*Bitmap);
  // The search runs from the last slot back, so the highest equal slot is found. The same pointer
  // matches without any compare.
  for (int32_t i = SharedBitmapsCount() - 1; i >= 0; --i) {
    TRVBitmap* s = SharedBitmaps[size_t(i)].Bitmap.get();
    if (s && (s == Bitmap || (sample.MayEqual(*s) && SameBitmaps(*s, *Bitmap)))) return i;
  }
  return -1;
}

int32_t TRastovaVect::AllocSharedBitmapSlot() {
  if (ChangesRefused()) return -1;
  // The first free slot is reused before the table grows. Growing can move the table, so
  // references into SharedBitmaps do not survive this call.
  for (int32_t i = 0; i < SharedBitmapsCount(); ++i)
    if (!SharedBitmaps[size_t(i)].Bitmap) return i;
  SharedBitmaps.emplace_back();
  return SharedBitmapsCount() - 1;
}

void TRastovaVect::ReleaseSharedBitmap(int32_t Index) {
  if (ChangesRefused()) return;
  if (Index < 0 || Index >= SharedBitmapsCount()) return;
  TRVVSharedBitmap& s = SharedBitmaps[size_t(Index)];
  // At one reference or fewer the picture is freed and the slot becomes free. Other slots keep
  // their indexes.
  if (s.RefCount <= 1) {
    s.Bitmap.reset();
    s.RefCount = 0;
  } else {
    --s.RefCount;
  }
}

namespace {
// The object's slot becomes `Slot`, whose reference the caller has taken already, or a new slot
// holding `Copy`; only then is its former slot released. So the picture given may be the one
// that slot holds: an object's own picture or slot given back to it is kept, not freed first.
void MoveObjToSlot(TRastovaVect& v, int32_t hobj, int32_t Slot, std::unique_ptr<TRVBitmap> Copy) {
  // Releasing first still keeps the picture: a reused slot already carries the caller's extra
  // reference (2 drops to 1), and a copy was made before the call. A slot freed here may be the
  // very one AllocSharedBitmapSlot hands the copy.
  v.ReleaseSharedBitmap(v.GetObj(hobj)->BitmapIdx);
  if (Copy) {
    Slot = v.AllocSharedBitmapSlot();
    v.SharedBitmaps[size_t(Slot)] = TRVVSharedBitmap{std::move(Copy), 1};
  }
  // Slot stays -1 when neither a found slot nor a copy was given, which leaves the object with no
  // picture.
  v.GetObj(hobj)->BitmapIdx = Slot;
}

std::unique_ptr<TRVBitmap> CopyOf(TRVBitmap* Bitmap) {
  auto copy = std::make_unique<TRVBitmap>();
  copy->Assign(Bitmap);
  return copy;
}
}  // namespace

void TRastovaVect::AttachObjBitmap(int32_t hobj, TRVBitmap* Bitmap) {
  if (ChangesRefused()) return;
  if (!GetObj(hobj)) return;
  // The caller keeps its bitmap. With sharing, an equal bitmap in the table gains a reference;
  // otherwise a copy goes into a slot. A null bitmap detaches the object's picture.
  const int32_t found = Bitmap && ShareBitmaps ? FindSharedBitmap(Bitmap) : -1;
  if (found >= 0) ++SharedBitmaps[size_t(found)].RefCount;
  MoveObjToSlot(*this, hobj, found, Bitmap && found < 0 ? CopyOf(Bitmap) : nullptr);
}

void TRastovaVect::ShareObjBitmap(int32_t hobj, int32_t Index) {
  if (ChangesRefused()) return;
  if (!GetObj(hobj)) return;
  // Index is a slot of this layer's table. An empty or out-of-range index leaves the object with
  // no picture, and with sharing off the object gets its own copy.
  TRVBitmap* shared = GetSharedBitmap(Index);
  if (shared && ShareBitmaps) ++SharedBitmaps[size_t(Index)].RefCount;
  MoveObjToSlot(*this, hobj, shared && ShareBitmaps ? Index : -1,
                shared && !ShareBitmaps ? CopyOf(shared) : nullptr);
}

// Empty slots are removed and every index is renumbered. For example, [A, empty, B] becomes [A,
// B], and index 2 becomes 1. Reference counts move with their slots, and an index of an empty slot
// becomes -1.
void TRastovaVect::PackSharedBitmaps() {
  if (ChangesRefused()) return;
  std::vector<int32_t> newIndex(SharedBitmaps.size(), -1);
  std::vector<TRVVSharedBitmap> packed;
  for (size_t i = 0; i < SharedBitmaps.size(); ++i)
    if (SharedBitmaps[i].Bitmap) {
      newIndex[i] = static_cast<int32_t>(packed.size());
      packed.push_back(std::move(SharedBitmaps[i]));
    }
  SharedBitmaps = std::move(packed);
  auto renumber = [&newIndex](TRVVObjRecord& o) {
    if (o.BitmapIdx >= 0 && size_t(o.BitmapIdx) < newIndex.size()) o.BitmapIdx = newIndex[size_t(o.BitmapIdx)];
  };
  renumber(NewObjectTemplate);
  // Every record in the store is renumbered, including records not listed in the order.
  for (TRVVObjRecord& o : Objects) renumber(o);
}

// ---------------------------------------------------------------- view overrides

void TRastovaVect::Update() {
  TRastovaView::Update();
  // The text editor follows the object after every redraw.
  PlaceTextEditor();
}

void TRastovaVect::DoViewChange(int32_t Change) {
  TRastovaView::DoViewChange(Change);
  if (EditingObject >= 0) PlaceTextEditor();
}

// ---------------------------------------------------------------- event triggers
//
// Each handler runs inside an operation of the view: one that frees the layer stops the process.

void TRastovaVect::DoVectorialChanged() {
  ObjectsChanged = true;
  // ChangedNotified is reset, so the next DoVectorialChangedOnce fires again.
  ChangedNotified = false;
  FireAs(this, OnVectorialChanged, false);
}
void TRastovaVect::DoVectorialChangedOnce() {
  // Fires at most once between calls of DoVectorialChanged.
  if (!ChangedNotified) FireAs(this, OnVectorialChanged, false);
  ChangedNotified = true;
}
void TRastovaVect::DoObjectMoveResize(int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY) {
  // Handlers receive only the grip's low seven bits.
  FireAs(this, OnObjectMoveResize, false, hobj, Grip & 0x7F, OffsetX, OffsetY);
}
void TRastovaVect::DoObjectClick(int32_t hobj) { FireAs(this, OnObjectClick, false, hobj); }
void TRastovaVect::DoObjectDblClick(int32_t hobj) { FireAs(this, OnObjectDblClick, false, hobj); }
void TRastovaVect::DoObjectOver(int32_t hobj) { FireAs(this, OnObjectOver, false, hobj); }
void TRastovaVect::DoNewObject(int32_t hobj) { FireAs(this, OnNewObject, false, hobj); }
void TRastovaVect::DoUserSelectObject(int32_t hobj) { FireAs(this, OnUserSelectObject, false, hobj); }
void TRastovaVect::DoUserDeselectObject(int32_t hobj) { FireAs(this, OnUserDeselectObject, false, hobj); }
void TRastovaVect::SetAntialiasedDrawing(bool Value) {
  if (ChangesRefused()) return;
  AntialiasedDrawing = Value;
  Update();
}

// ---------------------------------------------------------------- object properties

// Plain fields: read the field, write it and update unless the template is written.
#define RV_PLAIN_PROP(Name, Type, Field)                         \
  Type TRastovaVect::GetObj##Name(int32_t hobj) {                \
    const TRVVObjRecord* o = GetObj(hobj);                       \
    using T = Type;                                              \
    return o ? o->Field : T{};                                   \
  }                                                              \
  void TRastovaVect::SetObj##Name(int32_t hobj, Type Value) {    \
    if (ChangesRefused()) return;                                \
    TRVVObjRecord* o = GetObj(hobj);                             \
    if (!o) return;                                              \
    o->Field = Value;                                            \
    ObjChanged(hobj);                                            \
  }
// Getters return a value-initialized Type (0, false or null) for an invalid handle. A UserData set
// together with a positive UserDataLength is later released with std::free by FreeObjData and
// RemoveAllObjects.
RV_PLAIN_PROP(PenColor, platform::TColor, PenColor)
RV_PLAIN_PROP(PenStyle, platform::TPenStyle, PenStyle)
RV_PLAIN_PROP(PenWidth, int32_t, PenWidth)
RV_PLAIN_PROP(BrushColor, platform::TColor, BrushColor)
RV_PLAIN_PROP(BrushStyle, platform::TBrushStyle, BrushStyle)
RV_PLAIN_PROP(BoxHighlight, bool, BoxHighLight)
RV_PLAIN_PROP(Transparency, int32_t, Transparency)
RV_PLAIN_PROP(BlendOperation, uint8_t, BlendOperation)
RV_PLAIN_PROP(AspectRatio, bool, AspectRatio)
RV_PLAIN_PROP(UserData, void*, UserData)
RV_PLAIN_PROP(UserDataLength, int32_t, UserDataLen)
RV_PLAIN_PROP(ID, int32_t, ID)
RV_PLAIN_PROP(FontQuality, TRVFontQuality, FontQuality)
RV_PLAIN_PROP(FontLocked, bool, FontLocked)
RV_PLAIN_PROP(TextAlign, uint8_t, TextAlign)
RV_PLAIN_PROP(TextAutoSize, bool, TextAutoSize)
RV_PLAIN_PROP(TextEditable, bool, TextEditable)
RV_PLAIN_PROP(BitmapBorder, bool, BitmapBorder)
RV_PLAIN_PROP(BeginShape, TRVShape, BeginShape)
RV_PLAIN_PROP(EndShape, TRVShape, EndShape)
RV_PLAIN_PROP(ShapeWidth, int32_t, ShapeWidth)
RV_PLAIN_PROP(ShapeHeight, int32_t, ShapeHeight)
RV_PLAIN_PROP(LabelBrushColor, platform::TColor, LabelBrushColor)
RV_PLAIN_PROP(LabelBrushStyle, platform::TBrushStyle, LabelBrushStyle)
RV_PLAIN_PROP(LabelPosition, TRVLabelPos, LabelPos)
RV_PLAIN_PROP(LabelBorder, TRVLabelBorder, LabelBorder)
RV_PLAIN_PROP(ArcStartingAngle, double, ArcStartingAngle)
RV_PLAIN_PROP(ArcEndingAngle, double, ArcEndingAngle)
RV_PLAIN_PROP(RulerUnit, TRVUnits, RulerUnit)
RV_PLAIN_PROP(RulerType, TRVVRulerType, RulerType)
RV_PLAIN_PROP(PolylineClosed, bool, PolylineClosed)
RV_PLAIN_PROP(MemoBorderColor, platform::TColor, MemoBorderColor)
RV_PLAIN_PROP(MemoBorderStyle, platform::TPenStyle, MemoBorderStyle)
RV_PLAIN_PROP(MemoHasBitmap, bool, MemoHasBitmap)
RV_PLAIN_PROP(MemoLineSpace, int32_t, MemoLineSpace)
RV_PLAIN_PROP(MemoCharsBrushStyle, platform::TBrushStyle, MemoCharsBrushStyle)
RV_PLAIN_PROP(MemoMarginLeft, double, MemoMarginLeft)
RV_PLAIN_PROP(MemoMarginTop, double, MemoMarginTop)
RV_PLAIN_PROP(MemoMarginRight, double, MemoMarginRight)
RV_PLAIN_PROP(MemoMarginBottom, double, MemoMarginBottom)
#undef RV_PLAIN_PROP

TRVVObjectKind TRastovaVect::GetObjKind(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o ? o->Kind : rvkNONE;
}
void TRastovaVect::SetObjKind(int32_t hobj, TRVVObjectKind Value) {
  if (ChangesRefused()) return;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o) return;
  o->Kind = Value;
  // Kinds that draw text get a copy of the template's font if they have none. A font already there
  // is kept, and no data of the previous kind is cleared.
  const bool textLike = Value == rvkTEXT || Value == rvkLINELABEL || Value == rvkEXTENDED;
  if (textLike || Value == rvkRULER || Value == rvkANGLE || Value == rvkMEMO)
    if (!o->LogFont) o->LogFont = NewObjectTemplate.LogFont;
  // (Text: an empty string already stands for "none".)
  ObjChanged(hobj);
}

int32_t TRastovaVect::GetObjLeft(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o ? o->X1 : 0;
}
void TRastovaVect::SetObjLeft(int32_t hobj, int32_t Value) {
  if (ChangesRefused()) return;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o) return;
  // The object moves and keeps its width. With X1 = 10, X2 = 20 and Value = 15, X2 becomes 25,
  // clamped to the int32 range.
  o->X2 = static_cast<int32_t>(std::clamp<int64_t>(int64_t(o->X2) + Value - o->X1, INT32_MIN, INT32_MAX));
  o->X1 = Value;
  ObjChanged(hobj);
}
int32_t TRastovaVect::GetObjTop(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o ? o->Y1 : 0;
}
void TRastovaVect::SetObjTop(int32_t hobj, int32_t Value) {
  if (ChangesRefused()) return;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o) return;
  o->Y2 = static_cast<int32_t>(std::clamp<int64_t>(int64_t(o->Y2) + Value - o->Y1, INT32_MIN, INT32_MAX));
  o->Y1 = Value;
  ObjChanged(hobj);
}
int32_t TRastovaVect::GetObjWidth(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  // Corners are inclusive and may lie in either order: X1 = 0 and X2 = 63 give 64. The 64-bit sum
  // is capped at INT32_MAX.
  return o ? static_cast<int32_t>(std::min<int64_t>(std::abs(int64_t(o->X2) - o->X1) + 1, INT32_MAX)) : 0;
}
void TRastovaVect::SetObjWidth(int32_t hobj, int32_t Value) {
  if (ChangesRefused()) return;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o) return;
  // Only X2 moves: X1 = 10 with Value = 64 gives X2 = 73.
  o->X2 = static_cast<int32_t>(std::clamp<int64_t>(int64_t(o->X1) + Value - 1, INT32_MIN, INT32_MAX));
  ObjChanged(hobj);
}
int32_t TRastovaVect::GetObjHeight(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o ? static_cast<int32_t>(std::min<int64_t>(std::abs(int64_t(o->Y2) - o->Y1) + 1, INT32_MAX)) : 0;
}
void TRastovaVect::SetObjHeight(int32_t hobj, int32_t Value) {
  if (ChangesRefused()) return;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o) return;
  o->Y2 = static_cast<int32_t>(std::clamp<int64_t>(int64_t(o->Y1) + Value - 1, INT32_MIN, INT32_MAX));
  ObjChanged(hobj);
}

TRVVStyle TRastovaVect::GetObjStyle(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o ? o->Style : 0;
}
void TRastovaVect::SetObjStyle(int32_t hobj, TRVVStyle Value) {
  if (ChangesRefused()) return;
  if (!GetObj(hobj)) return;
  // An object that can no longer be selected is taken out of the selection before its style
  // changes.
  if (!(Value & rvvsSelectable)) UnSelObject(hobj);
  GetObj(hobj)->Style = Value;
  ObjChanged(hobj);
}

std::string TRastovaVect::GetObjName(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o ? o->Name : std::string();
}
void TRastovaVect::SetObjName(int32_t hobj, std::string Value) {
  if (ChangesRefused()) return;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o) return;
  o->Name = std::move(Value);
  ObjChanged(hobj);
}

std::string TRastovaVect::GetObjText(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o ? o->Text : std::string();
}
void TRastovaVect::SetObjText(int32_t hobj, std::string Value) {
  if (ChangesRefused()) return;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o) return;
  FreeObjText(*o);
  // Carriage returns are dropped, so "a\r\nb" is stored as "a\nb". FreeObjText has already cleared
  // the memo formats of the old text.
  Value.erase(std::remove(Value.begin(), Value.end(), '\r'), Value.end());
  o->Text = std::move(Value);
  ObjChanged(hobj);
}

std::string TRastovaVect::GetObjFontName(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o && o->LogFont ? LogFontFaceName(*o->LogFont) : std::string();
}
void TRastovaVect::SetObjFontName(int32_t hobj, std::string Value) {
  if (ChangesRefused()) return;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o) return;
  // Without a font the name is not stored, yet the object is still redrawn.
  if (o->LogFont) SetLogFontFaceName(*o->LogFont, Value);
  ObjChanged(hobj);
}
int32_t TRastovaVect::GetObjFontHeight(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o && o->LogFont ? o->LogFont->lfHeight : 0;
}
void TRastovaVect::SetObjFontHeight(int32_t hobj, int32_t Value) {
  if (ChangesRefused()) return;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o) return;
  if (o->LogFont) o->LogFont->lfHeight = Value;
  ObjChanged(hobj);
}
platform::TFontStyles TRastovaVect::GetObjFontStyles(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  platform::TFontStyles s;
  if (!o || !o->LogFont) return s;
  const uint8_t b = LogFontStyleBits(*o->LogFont);
  s.Bold = b & fsBold, s.Italic = b & fsItalic, s.Underline = b & fsUnderline, s.StrikeOut = b & fsStrikeOut;
  return s;
}
void TRastovaVect::SetObjFontStyles(int32_t hobj, platform::TFontStyles Value) {
  if (ChangesRefused()) return;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o) return;
  if (o->LogFont) {
    o->LogFont->lfWeight = Value.Bold ? 700 : 400;
    o->LogFont->lfItalic = Value.Italic;
    o->LogFont->lfUnderline = Value.Underline;
    o->LogFont->lfStrikeOut = Value.StrikeOut;
  }
  ObjChanged(hobj);
}
double TRastovaVect::GetObjFontAngle(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  // The escapement is kept in tenths of a degree: 450 reads as 45.0.
  return o && o->LogFont ? o->LogFont->lfEscapement / 10.0 : 0.0;
}
void TRastovaVect::SetObjFontAngle(int32_t hobj, double Value) {
  if (ChangesRefused()) return;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o) return;
  // Truncated to tenths: 12.37 is stored as 123 and reads back as 12.3.
  if (o->LogFont) o->LogFont->lfEscapement = common::TruncInt(static_cast<long double>(Value) * 10);
  ObjChanged(hobj);
}
double TRastovaVect::GetObjTextCurveCharRot(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o ? o->CurveCharRot / 10.0 : 0.0;
}
void TRastovaVect::SetObjTextCurveCharRot(int32_t hobj, double Value) {
  if (ChangesRefused()) return;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o) return;
  o->CurveCharRot = common::TruncInt(static_cast<long double>(Value) * 10);
  ObjChanged(hobj);
}

TRVBitmap* TRastovaVect::GetObjBitmap(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o ? GetSharedBitmap(o->BitmapIdx) : nullptr;
}
void TRastovaVect::SetObjBitmap(int32_t hobj, TRVBitmap* Value) {
  if (ChangesRefused()) return;
  if (!GetObj(hobj)) return;
  // The caller keeps Value. AttachObjBitmap shares an equal bitmap or copies it.
  AttachObjBitmap(hobj, Value);
  ObjChanged(hobj);
}
TRVBitmap* TRastovaVect::GetObjBitmapAlpha(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o ? GetSharedBitmapAlpha(o->BitmapIdx) : nullptr;
}
void TRastovaVect::SetObjBitmapAlpha(int32_t hobj, TRVBitmap* Value) {
  if (ChangesRefused()) return;
  const TRVVObjRecord* o = GetObj(hobj);
  TRVBitmap* picture = o ? GetSharedBitmap(o->BitmapIdx) : nullptr;
  if (!picture || !Value) return;
  // The plane holds one 8-bit value per pixel of the picture, and hit testing and drawing index
  // it by the picture's columns and rows: a plane of another size is refused, as the write is
  // for an object without a picture, and one of another format is taken as 8-bit grey.
  if (Value->GetWidth() != picture->GetWidth() || Value->GetHeight() != picture->GetHeight()) return;
  TRVBitmap* a = picture->AlphaBitmap();
  // A picture without an alpha plane takes none here. A plane given back to itself is left alone.
  if (!a || a == Value) return;
  TRVBitmap grey;
  if (Value->GetPixelFormat() != rv8g) {
    // The conversion works on a copy, so the caller's bitmap keeps its format.
    grey.Assign(Value);
    grey.ConvertToPixelFormat(rv8g);
    Value = &grey;
  }
  a->Assign(Value);
  ObjChanged(hobj);
}

int32_t TRastovaVect::GetObjMemoFixedHeight(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o ? o->MemoFixedHeight : 0;
}
void TRastovaVect::SetObjMemoFixedHeight(int32_t hobj, int32_t Value) {
  if (ChangesRefused()) return;
  // No redraw follows, unlike the other setters.
  if (TRVVObjRecord* o = GetObj(hobj)) o->MemoFixedHeight = Value;
}

void TRastovaVect::GetObjPolylinePoints(int32_t hobj, int32_t Index, platform::TPoint& Point) {
  const TRVVObjRecord* o = GetObj(hobj);
  if (!o || Index < 0 || Index >= o->PolyPointsCount) return;
  double sx, sy;
  // The point is returned mapped from the box it was recorded in to the object's current box. For
  // a bad index, Point is left untouched.
  GetPolylineScale(*o, sx, sy);
  const TRVPoint m = MapPolylinePoint(*o, o->PolyPoints[size_t(Index)], sx, sy);
  Point.X = m.x;
  Point.Y = m.y;
}
int32_t TRastovaVect::GetObjPolylinePointsCount(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o ? o->PolyPointsCount : 0;
}
TRVVSoftShadow* TRastovaVect::GetObjSoftShadow(int32_t hobj) {
  TRVVObjRecord* o = GetObj(hobj);
  // The pointer goes into the record, so it moves when GrowStore reserves at a multiple of 512
  // records.
  return o ? &o->SoftShadow : nullptr;
}
TRVExtendedObject* TRastovaVect::GetObjExtendedObject(int32_t hobj) {
  const TRVVObjRecord* o = GetObj(hobj);
  return o ? o->ExtendedObject : nullptr;
}

}  // namespace rv
