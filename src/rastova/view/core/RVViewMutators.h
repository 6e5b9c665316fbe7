/*
 * Builds, as nested X-macros, a table of statements that each make one state-changing call on
 * objects held in a TRVMutatorFixture named f, plus the small helpers those statements use. A
 * consumer defines X, puts a filled fixture called f in scope and expands RV_VIEW_MUTATORS, so
 * every statement runs in that scope and reads the fixture's pointers without testing them. Helper
 * macros generate whole groups of entries: one setter per object property, copying the value of
 * object Text onto object Obj, and load and save pairs per I/O format. Every TRastovaIO entry is
 * wrapped in Tolerant, so a std::exception from a codec or file does not end the run, and the
 * fixture's streams are rewound before each read so an entry sees the same input however often it
 * runs.
 */
#pragma once
// Every public call of the image view library that changes a view: its picture, properties,
// layers, selection, vector objects, the text of its memo editor. Each is refused inside an
// operation of the view (TRastovaView::ChangesRefused, the one check at the top of each): it
// changes nothing and answers so. A test calls every entry from a handler during an operation
// and outside one, and compares this list with the public calls the headers declare, so a
// changing call added to one of these classes is driven at once (or that test names it).
//
// RV_VIEW_MUTATORS(X) expands X(Class, Member, Statement...) once per call (once per overload):
// Statement calls it on a TRVMutatorFixture f.
#include <algorithm>
#include <cstdint>
#include <string>

#include "common/InputFile.h"
#include "platform/gfx/Bitmap.h"
#include "rastova/codecs/IOParamsVals.h"
#include "rastova/codecs/psd/rvpsd.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/draw/RVCharFormat.h"
#include "rastova/io/vector/RVVObjStream.h"
#include "rastova/core/RastovaProc.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/metafile/RVMetafilePlayer.h"
#include "rastova/view/core/RastovaView.h"
#include "rastova/view/text/RVTextControl.h"
#include "rastova/view/transitions/RVTransitionEffects.h"
#include "rastova/view/vector/RastovaVect.h"

namespace rv {

// What the calls of the list work on. View and Vect are one vector layer (the view's calls are
// called as the view's, overridden or not); Memo is its memo editor with a text. Other is a
// vector layer outside every operation, the source of copies and assigns; the streams and files
// hold its layers, selection and objects (Layer: one layer record, Object: one object entry).
struct TRVMutatorFixture {
  // Entries reach the base class through this pointer in two ways: a qualified call such as
  // TRVView::SetDpiX runs the base definition even where TRastovaView overrides it, while
  // RemoveAlphaChannel, pure in TRVView, is reached by casting to TRVView* and so still dispatches
  // to the override. No entry tests it, so it must be set before any TRVView or TRastovaView entry
  // runs.
  TRastovaView* View = nullptr;
  // Target of the TRastovaVect entries; in CopyObjectTo and CopyAllObjectsTo it is instead the
  // destination handed to Other. Its SetDpiX and SetDpiY calls are unqualified and so reach its
  // own overrides, unlike the qualified TRVView entries. Property setters copy object Text's value
  // onto object Obj, for example SetObjLeft(Obj, GetObjLeft(Text)), which with the defaults copies
  // object 1 onto object 0.
  TRastovaVect* Vect = nullptr;
  // The SetCharFormat entry reads format 0, lowers its FontHeight by 4 and writes it back, so the
  // memo needs at least one format; SetFixedFormat passes the negation of the current
  // FFixedFormat, so each run asks for the value not in place.
  TRVTextControl* Memo = nullptr;
  // Supplies pictures through GetRVBitmap to SetExternalBitmap, AttachObjBitmap, StartPanZoom,
  // ReceiveAcquiredBitmap and both SetAttachedRVBitmap entries, and is cast to TRastovaView* for
  // the Assign entries. It is also called itself: CopyObjectTo and CopyAllObjectsTo run on it with
  // Vect as target, and SetNavigator and the two navigator entries pass it as the navigator.
  TRastovaVect* Other = nullptr;
  // One platform bitmap serves as Assign source, wallpaper, object grip image, and as both the
  // start and the end frame of the transition Start entry; the Assign(nullptr) entries cover the
  // empty case without it.
  platform::TBitmap* Picture = nullptr;
  // Read by LoadLayersFromStream and by the IO's LoadFromStreamLayered with 26 as second argument;
  // both entries call SetPosition(0) first, so an earlier read leaves no offset behind.
  TMemoryStream* Layers = nullptr;
  // Rewound, then read by LoadSelectionFromStream with 0 as its second argument.
  TMemoryStream* Selection = nullptr;
  // Rewound, then read by LoadObjectsFromStream.
  TMemoryStream* Objects = nullptr;
  // One layer record feeds two entries: TRastovaView::LoadLayerFromStream into layer index 1 and
  // TRVLayer::LoadFromStream on Layer1, each rewinding it first.
  TMemoryStream* Layer = nullptr;
  // Rewound, then read by LoadObjectFromStream with kRVVVersion as the version argument.
  TMemoryStream* Object = nullptr;
  // Rewound, then read by LoadAllFromStream.
  TMemoryStream* All = nullptr;
  // Paths read by LoadLayersFromFile, LoadObjectsFromFile and LoadAllFromFile; LayersFile is also
  // read by the IO's LoadFromFileLayered, so it must suit both readers.
  std::string LayersFile, ObjectsFile, AllFile;
  // A polygon record of View's selection.
  TRVSelectionPolygon* Polygon = nullptr;
  // Layer 1 of View.
  TRVLayer* Layer1 = nullptr;
  // An object of Vect (a box) and its record.
  int32_t Obj = 0;
  // Dereferenced with no test and handed to AddNewObject, FreeObjText, FreeObjData,
  // ClearPolylinePoints and NormalizePolyline, so it must point at a live record whenever those
  // entries run.
  TRVVObjRecord* Record = nullptr;
  // An object of Vect of another kind (a text).
  int32_t Text = 1;
  // View's transition engine (running), its processing and I/O components, and a folder with a
  // picture in each format the I/O component writes ("p.<extension>"; the saves write
  // "out.<extension>" there).
  TRVTransitionEffects* Transition = nullptr;
  // Target of the TRastovaProc entries. Several pass bitmaps their own statement creates and
  // destroys: ResampleTo writes into a local TRVBitmap, EndImageProcessing gets a local copy of
  // Other's picture, and BeginImageProcessing's work and mask are ended only when Begin answers
  // true.
  TRastovaProc* Proc = nullptr;
  // Target of every TRastovaIO entry. AdjustDPI and FixDefaultDPI first write Params.DpiX (300,
  // then 0) directly, so that field changes even when the call that follows is refused.
  TRastovaIO* IO = nullptr;
  // File and Out add the separator and stem themselves, so Dir "/tmp/rv" gives "/tmp/rv/p.png" to
  // read and "/tmp/rv/out.png" to write.
  std::string Dir;
};

namespace mutators_detail {
// No modifier and no button held; passed where a call takes a shift state but the entry wants
// none, such as EndPolySelection, MouseUp and the key entries.
inline platform::TShiftState NoShift() { return platform::TShiftState{}; }
// Only the left button held; passed to the drag entries, LayerStep, MouseDown and MouseMove.
inline platform::TShiftState LeftHeld() { return platform::TShiftState(platform::ssLeft); }
// Returns an lvalue, so the result can be passed where a call takes the key by non-const
// reference, which a temporary could not bind to. The storage is one variable per thread and each
// call overwrites it, so a reference kept from Key(46) reads 27 after a later Key(27) on that
// thread.
inline uint16_t& Key(uint16_t k) {
  static thread_local uint16_t key;
  key = k;
  return key;
}
// The same lvalue scheme for characters: each call stores c in one per-thread variable and returns
// it, used by the KeyPress entry with U'y'.
inline char32_t& Char(char32_t c) {
  static thread_local char32_t ch;
  ch = c;
  return ch;
}
// The input of a format: Dir plus "/p." plus the extension, so the extension names the file, not
// the reader that opens it.
inline std::string File(const TRVMutatorFixture& f, const char* extension) { return f.Dir + "/p." + extension; }
// Saves write beside the inputs under the stem "out", so a save never overwrites a p.<extension>
// file that a later load reads.
inline std::string Out(const TRVMutatorFixture& f, const char* extension) { return f.Dir + "/out." + extension; }
// The bytes of File, in a stream at its start.
inline TMemoryStream& StreamOf(const TRVMutatorFixture& f, const char* extension) {
  // One stream per thread serves every call: each StreamOf refills it, so a stream or Data()
  // reference taken earlier sees the newer file's bytes. The LoadFromBuffer entry therefore uses
  // its bytes before any other StreamOf call.
  static thread_local TMemoryStream stream;
  // Reads the whole file in one ReadAt from offset 0 into a buffer sized by the file's length.
  const common::TInputFile in = common::OpenInputFile(File(f, extension));
  std::string bytes(static_cast<size_t>(in.Size()), '\0');
  // Keeps only the bytes ReadAt reports: a 1000-byte file that yields 600 leaves 600 bytes, and a
  // negative answer such as -1 is clamped by max to 0, leaving the stream empty.
  bytes.resize(static_cast<size_t>(std::max<int64_t>(0, in.ReadAt(0, bytes.data(), in.Size()))));
  // Clear drops the previous call's bytes before writing, so a shorter file is not followed by
  // leftovers of a longer one.
  stream.Clear();
  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end; rewinding lets the load start at the first byte
  // instead of reading nothing.
  stream.SetPosition(0);
  return stream;
}
// A load or save of the I/O component raises what its reader, writer or file raised; the list
// is about whether it ran, so that is dropped.
template <class F>
void Tolerant(F&& call) {
  // Only std::exception and its subclasses are caught; anything else still propagates out of the
  // entry.
  try {
    // The call runs to its end or its throw; nothing is retried and the caught exception is
    // dropped unexamined.
    call();
  } catch (const std::exception&) {
  }
}
}  // namespace mutators_detail

// The properties of an object, each with GetObj<Name> and SetObj<Name>: P(X, Name) for each.
#define RV_OBJ_PROPERTIES(P, X) \
  P(X, Kind) P(X, Left) P(X, Top) P(X, Width) P(X, Height) P(X, PenColor) P(X, PenStyle) \
  P(X, PenWidth) P(X, BrushColor) P(X, BrushStyle) P(X, BoxHighlight) P(X, Transparency) \
  P(X, BlendOperation) P(X, AspectRatio) P(X, Style) P(X, UserData) P(X, UserDataLength) P(X, ID) \
  P(X, Name) P(X, Text) P(X, FontName) P(X, FontHeight) P(X, FontStyles) P(X, FontAngle) \
  P(X, FontQuality) P(X, FontLocked) P(X, TextAlign) P(X, TextAutoSize) P(X, TextEditable) \
  P(X, TextCurveCharRot) P(X, Bitmap) P(X, BitmapAlpha) P(X, BitmapBorder) P(X, BeginShape) \
  P(X, EndShape) P(X, ShapeWidth) P(X, ShapeHeight) P(X, LabelBrushColor) P(X, LabelBrushStyle) \
  P(X, LabelPosition) P(X, LabelBorder) P(X, ArcStartingAngle) P(X, ArcEndingAngle) P(X, RulerUnit) \
  P(X, RulerType) P(X, PolylineClosed) P(X, MemoBorderColor) P(X, MemoBorderStyle) \
  P(X, MemoFixedHeight) P(X, MemoHasBitmap) P(X, MemoLineSpace) P(X, MemoCharsBrushStyle) \
  P(X, MemoMarginLeft) P(X, MemoMarginTop) P(X, MemoMarginRight) P(X, MemoMarginBottom)

// The setters of an object's properties: the value another object of Vect (a text) has.
#define RV_OBJ_SETTER(X, Name) X(TRastovaVect, SetObj##Name, f.Vect->SetObj##Name(f.Obj, f.Vect->GetObj##Name(f.Text)))

// The formats the I/O component reads and writes, F(X, Name, extension), and those it only reads
// (from a picture of another format: the refusal comes before the reader) or only writes.
#define RV_IO_READ_WRITE_FORMATS(F, X) \
  F(X, TGA, tga) F(X, PNG, png) F(X, BMP, bmp) F(X, Jpeg, jpg) F(X, TIFF, tif) F(X, JP2, jp2) F(X, J2K, j2k) \
  F(X, GIF, gif) F(X, PCX, pcx) F(X, DCX, dcx) F(X, ICO, ico) F(X, PXM, ppm) F(X, WBMP, wbmp) F(X, PSD, psd) \
  F(X, HDP, hdp)
// Each read-only format gets only the load pair of RV_IO_LOADS, reading a file of another format:
// DICOM yields LoadFromFileDICOM(Dir + "/p.bmp") and LoadFromStreamDICOM on the bytes of that same
// file.
#define RV_IO_READ_ONLY_FORMATS(F, X) F(X, DICOM, bmp) F(X, CUR, ico) F(X, RAW, bmp) F(X, RawBitmap, bmp)
// Each write-only format gets only the save pair: PS yields SaveToFilePS(Dir + "/out.ps") and
// SaveToStreamPS into a stream discarded at once.
#define RV_IO_WRITE_ONLY_FORMATS(F, X) F(X, PS, ps) F(X, PDF, pdf)
// Two entries per format: ## pastes the member name and #Ext stringizes the extension, so (X, PNG,
// png) yields LoadFromFilePNG on File(f, "png") and LoadFromStreamPNG on StreamOf(f, "png"). The
// lambdas capture by reference, so f must be a name in scope where RV_VIEW_MUTATORS is expanded.
#define RV_IO_LOADS(X, Name, Ext)                                                                       \
  X(TRastovaIO, LoadFromFile##Name, mutators_detail::Tolerant([&] { f.IO->LoadFromFile##Name(mutators_detail::File(f, #Ext)); })) \
  X(TRastovaIO, LoadFromStream##Name,                                                                    \
    mutators_detail::Tolerant([&] { f.IO->LoadFromStream##Name(mutators_detail::StreamOf(f, #Ext)); }))
// The file save targets out.<extension> in Dir; the stream save writes into a TMemoryStream local
// to the lambda, so its output is destroyed when the entry ends and only whether the call ran
// counts.
#define RV_IO_SAVES(X, Name, Ext)                                                                       \
  X(TRastovaIO, SaveToFile##Name, mutators_detail::Tolerant([&] { f.IO->SaveToFile##Name(mutators_detail::Out(f, #Ext)); })) \
  X(TRastovaIO, SaveToStream##Name, mutators_detail::Tolerant([&] { TMemoryStream out; f.IO->SaveToStream##Name(out); }))
// A read-write format gets all four entries; the fifteen formats in RV_IO_READ_WRITE_FORMATS thus
// yield sixty, the four read-only ones eight and the two write-only ones four.
#define RV_IO_LOADS_AND_SAVES(X, Name, Ext) RV_IO_LOADS(X, Name, Ext) RV_IO_SAVES(X, Name, Ext)
// Variadic, so a statement containing commas or several semicolon-separated steps passes through
// __VA_ARGS__ whole; the class is fixed to TRastovaIO, and declarations in the statement, such as
// a local stream or TIOParamsVals, live only inside the Tolerant lambda.
#define RV_IO_CALL(X, Member, ...) X(TRastovaIO, Member, mutators_detail::Tolerant([&] { __VA_ARGS__; }))

// clang-format off
#define RV_VIEW_MUTATORS(X)                                                                           \
  X(TRVView, WriteBackground, f.View->TRVView::WriteBackground(0x123456))                             \
  X(TRVView, WriteBorderStyle, f.View->WriteBorderStyle(platform::bsSingle))                          \
  X(TRVView, WriteCtl3D, f.View->WriteCtl3D(!f.View->ReadCtl3D()))                                    \
  X(TRVView, SetDpiX, f.View->TRVView::SetDpiX(300))                                                  \
  X(TRVView, SetDpiY, f.View->TRVView::SetDpiY(300))                                                  \
  X(TRVView, SetDPI, f.View->TRVView::SetDPI(300, 300))                                               \
  X(TRVView, RemoveAlphaChannel, static_cast<TRVView*>(f.View)->RemoveAlphaChannel(false))            \
  X(TRVView, SetBackground, f.View->SetBackground(0x345678))                                          \
  X(TRastovaView, RemoveAlphaChannel, f.View->RemoveAlphaChannel(true))                               \
  X(TRastovaView, WriteBackground, f.View->WriteBackground(0x654321))                                 \
  X(TRastovaView, Blank, f.View->Blank())                                                             \
  X(TRastovaView, Clear, f.View->Clear())                                                             \
  X(TRastovaView, Assign, f.View->Assign(static_cast<TRastovaView*>(f.Other)))                        \
  X(TRastovaView, Assign, f.View->Assign(f.Picture))                                                  \
  X(TRastovaView, Assign, f.View->Assign(nullptr))                                                    \
  X(TRastovaView, WriteLegacyBitmap, f.View->WriteLegacyBitmap(!f.View->LegacyBitmap()))              \
  X(TRastovaView, WriteEnableAlphaChannel, f.View->WriteEnableAlphaChannel(false))                    \
  X(TRastovaView, WriteZoomFilter, f.View->WriteZoomFilter(rfBilinear))                               \
  X(TRastovaView, WriteScrollBars, f.View->TRastovaView::WriteScrollBars(ssBoth))                     \
  X(TRastovaView, WriteCenter, f.View->WriteCenter(!f.View->Center()))                                \
  X(TRastovaView, WriteMouseInteract, f.View->TRastovaView::WriteMouseInteract(MouseInteractOf({miZoom}))) \
  X(TRastovaView, WriteBackgroundStyle, f.View->WriteBackgroundStyle(rvbsChessboard))                 \
  X(TRastovaView, WriteDrawVersion, f.View->WriteDrawVersion(true))                                   \
  X(TRastovaView, WriteWallPaper, f.View->WriteWallPaper(f.Picture))                                  \
  X(TRastovaView, WriteWallPaperStyle, f.View->WriteWallPaperStyle(rvwoStretch))                      \
  X(TRastovaView, WriteCursor, f.View->WriteCursor(2))                                                \
  X(TRastovaView, WriteFlatScrollBars, f.View->WriteFlatScrollBars(true))                             \
  X(TRastovaView, SetChessboardStyle, f.View->SetChessboardStyle(4, platform::bsCross))               \
  X(TRastovaView, SetCurrentLayer, f.View->SetCurrentLayer(0))                                        \
  X(TRastovaView, LayersAdd, f.View->LayersAdd())                                                     \
  X(TRastovaView, LayersRemove, f.View->LayersRemove(1))                                              \
  X(TRastovaView, LayersClear, f.View->LayersClear())                                                 \
  X(TRastovaView, LayersSyncSize, f.View->LayersSyncSize())                                           \
  X(TRastovaView, LayersMergeAll, f.View->LayersMergeAll())                                           \
  X(TRastovaView, LayersFixSizes, f.View->LayersFixSizes(-1))                                         \
  X(TRastovaView, LayersFixRotations, f.View->LayersFixRotations(-1))                                 \
  X(TRastovaView, LayersCropToOpaque, f.View->LayersCropToOpaque(1))                                  \
  X(TRastovaView, SetExternalBitmap, f.View->SetExternalBitmap(f.Other->GetRVBitmap()))               \
  X(TRastovaView, LoadLayersFromStream, f.Layers->SetPosition(0); f.View->LoadLayersFromStream(*f.Layers)) \
  X(TRastovaView, LoadLayersFromFile, f.View->LoadLayersFromFile(f.LayersFile))                       \
  X(TRastovaView, LoadSelectionFromStream, f.Selection->SetPosition(0);                               \
    f.View->LoadSelectionFromStream(*f.Selection, 0))                                                 \
  X(TRastovaView, SaveSelection, f.View->SaveSelection())                                             \
  X(TRastovaView, RestoreSelection, f.View->RestoreSelection(true, 0))                                \
  X(TRastovaView, LoadLayerFromStream, f.Layer->SetPosition(0); f.View->LoadLayerFromStream(1, *f.Layer)) \
  X(TRastovaView, TakePSDLayers, TPSDLayerList layers; TIOParamsVals params(nullptr);                  \
    f.View->TakePSDLayers(layers, params))                                                            \
  X(TRastovaView, NewSelectionPolygon, f.View->NewSelectionPolygon(0, 0xFFFFFF, true, true))          \
  X(TRastovaView, SelectRectangle, f.View->TRastovaView::SelectRectangle(2, 2, 9, 9, 0))             \
  X(TRastovaView, SelectRectangleCore, f.View->SelectRectangleCore(2, 2, 9, 9, 0, false, false))     \
  X(TRastovaView, AddSelectionPoint, f.View->TRastovaView::AddSelectionPoint(12, 14))                \
  X(TRastovaView, AddSelectionPointCore, f.View->AddSelectionPointCore(12, 14))                       \
  X(TRastovaView, AddSelectionBreak, f.View->AddSelectionBreak())                                     \
  X(TRastovaView, ApplySelectionPolygon, f.View->TRastovaView::ApplySelectionPolygon())               \
  X(TRastovaView, EndPolySelection, f.View->EndPolySelection(mutators_detail::NoShift(), false))      \
  X(TRastovaView, EndPolySelectionOnDblClick, f.View->EndPolySelectionOnDblClick(mutators_detail::NoShift())) \
  X(TRastovaView, DeSelect, f.View->DeSelect())                                                       \
  X(TRastovaView, SelectMagicWand, f.View->SelectMagicWand(3, 3, 0))                                  \
  X(TRastovaView, WriteSelectionOptions, f.View->WriteSelectionOptions(0))                            \
  X(TRastovaView, SetSelectionColor1, f.View->SetSelectionColor1(0x0000FF))                           \
  X(TRastovaView, SetSelectionColor2, f.View->SetSelectionColor2(0x00FF00))                           \
  X(TRastovaView, AddPolygonPoint, f.View->AddPolygonPoint(f.Polygon, 5, 5))                            \
  X(TRastovaView, AddPolygonPointAndPaint, f.View->AddPolygonPointAndPaint(f.Polygon, 5, 5))            \
  X(TRastovaView, AddPolygonBreak, f.View->AddPolygonBreak(f.Polygon))                                  \
  X(TRastovaView, ClearPolygon, f.View->ClearPolygon(f.Polygon))                                        \
  X(TRastovaView, RemoveLastPolygon, f.View->RemoveLastPolygon(f.Polygon))                              \
  X(TRastovaView, RemoveLastPoint, f.View->RemoveLastPoint(f.Polygon))                                  \
  X(TRastovaView, MovePolygon, f.View->MovePolygon(f.Polygon, 1, 1, false, 40, 30))                     \
  X(TRastovaView, MoveSelection, f.View->MoveSelection(1, 1, false))                                  \
  X(TRastovaView, MoveSelectionBy, f.View->MoveSelectionBy(1, 1))                                     \
  X(TRastovaView, ResizeSelectionByGrip, f.View->ResizeSelectionByGrip(1, 3, 3, false))               \
  X(TRastovaView, WriteSelectionAspectRatio, f.View->WriteSelectionAspectRatio(2.0))                  \
  X(TRastovaView, DragRectSelection, f.View->DragRectSelection(20, 20, mutators_detail::LeftHeld()))  \
  X(TRastovaView, DragEllipseSelection, f.View->DragEllipseSelection(20, 20, mutators_detail::LeftHeld())) \
  X(TRastovaView, ResizeLayerByGrip, f.View->ResizeLayerByGrip(20, 20, false))                        \
  X(TRastovaView, SetNavigator, f.View->SetNavigator(f.Other, 0))                                     \
  X(TRastovaView, DetachNavigator, f.View->DetachNavigator())                                         \
  X(TRastovaView, LayerPress, f.View->LayerPress(5, 5))                                               \
  X(TRastovaView, LayerStep, f.View->LayerStep(mutators_detail::LeftHeld(), 8, 8))                    \
  X(TRastovaView, LayerEnd, f.View->LayerEnd(8, 8, 8, 8))                                             \
  X(TRastovaView, OffsetMouseDownPoints, f.View->TRastovaView::OffsetMouseDownPoints(3, 3))           \
  X(TRastovaView, SetZoom, f.View->SetZoom(300))                                                     \
  X(TRastovaView, SetZoomX, f.View->SetZoomX(300))                                                   \
  X(TRastovaView, SetZoomY, f.View->SetZoomY(300))                                                   \
  X(TRastovaView, ApplyZoom, f.View->ApplyZoom(300))                                                 \
  X(TRastovaView, ApplyZoomX, f.View->ApplyZoomX(300))                                               \
  X(TRastovaView, ApplyZoomY, f.View->ApplyZoomY(300))                                               \
  X(TRastovaView, ZoomAt, f.View->ZoomAt(10, 10, true, 300))                                         \
  X(TRastovaView, ZoomSelection, f.View->ZoomSelection(true, false))                                 \
  X(TRastovaView, Fit, f.View->Fit())                                                                \
  X(TRastovaView, SetViewXY, f.View->SetViewXY(7, 5))                                                \
  X(TRastovaView, SetViewX, f.View->SetViewX(7))                                                     \
  X(TRastovaView, SetViewY, f.View->SetViewY(5))                                                     \
  X(TRastovaView, ScrollHorizontal, f.View->ScrollHorizontal(1, 0))                                  \
  X(TRastovaView, ScrollVertical, f.View->ScrollVertical(1, 0))                                      \
  X(TRastovaView, HandleMouseWheel, f.View->HandleMouseWheel(-120, 10, 10, false))                   \
  X(TRastovaView, SmoothScrollTo, f.View->SmoothScrollTo(15, 9))                                     \
  X(TRastovaView, StopSmoothScroll, f.View->StopSmoothScroll())                                      \
  X(TRastovaView, AutoScrollDrag, f.View->AutoScrollDrag())                                          \
  X(TRastovaView, HideHScrollBar, f.View->HideHScrollBar())                                          \
  X(TRastovaView, HideVScrollBar, f.View->HideVScrollBar())                                          \
  X(TRastovaView, NavigatorSelectionChanged, f.View->NavigatorSelectionChanged(f.Other))             \
  X(TRastovaView, NavigatorMouseWheel, bool handled = false;                                         \
    f.View->NavigatorMouseWheel(f.Other, mutators_detail::NoShift(), -120, platform::TPoint{10, 10}, handled)) \
  X(TRastovaVect, AddNewObject, f.Vect->AddNewObject(*f.Record))                                      \
  X(TRastovaVect, FreeObjText, f.Vect->FreeObjText(*f.Record))                                        \
  X(TRastovaVect, FreeObjData, f.Vect->FreeObjData(*f.Record))                                        \
  X(TRastovaVect, FreeAllObjects, f.Vect->FreeAllObjects())                                           \
  X(TRastovaVect, RemoveAllObjects, f.Vect->RemoveAllObjects())                                       \
  X(TRastovaVect, AddPolylinePoint, f.Vect->AddPolylinePoint(f.Obj, 4, 4))                            \
  X(TRastovaVect, ClearPolylinePoints, f.Vect->ClearPolylinePoints(*f.Record))                        \
  X(TRastovaVect, AssignObjFont, platform::TFont font; font.SetSize(30); f.Vect->AssignObjFont(f.Obj, font)) \
  X(TRastovaVect, SetObjBitmapFromIcon, f.Vect->SetObjBitmapFromIcon(f.Obj, "none", 8, 8))            \
  X(TRastovaVect, AllocSharedBitmapSlot, f.Vect->AllocSharedBitmapSlot())                             \
  X(TRastovaVect, ReleaseSharedBitmap, f.Vect->ReleaseSharedBitmap(0))                                \
  X(TRastovaVect, AttachObjBitmap, f.Vect->AttachObjBitmap(f.Obj, f.Other->GetRVBitmap()))            \
  X(TRastovaVect, ShareObjBitmap, f.Vect->ShareObjBitmap(f.Obj, 0))                                   \
  X(TRastovaVect, PackSharedBitmaps, f.Vect->PackSharedBitmaps())                                     \
  X(TRastovaVect, WriteMUnit, f.Vect->WriteMUnit(rvuCENTIMETERS))                                     \
  X(TRastovaVect, WriteFloatDigits, f.Vect->WriteFloatDigits(5))                                      \
  X(TRastovaVect, WriteFloatPrecision, f.Vect->WriteFloatPrecision(5))                                \
  X(TRastovaVect, SetDpiX, f.Vect->SetDpiX(200))                                                      \
  X(TRastovaVect, SetDpiY, f.Vect->SetDpiY(200))                                                      \
  X(TRastovaVect, AppendSelObject, f.Vect->AppendSelObject(f.Obj))                                    \
  X(TRastovaVect, AddSelObject, f.Vect->AddSelObject(f.Obj))                                          \
  X(TRastovaVect, UnSelObject, f.Vect->UnSelObject(f.Obj))                                            \
  X(TRastovaVect, ClearSelection, f.Vect->ClearSelection())                                           \
  X(TRastovaVect, UnSelAllObjects, f.Vect->UnSelAllObjects())                                         \
  X(TRastovaVect, SelectObjectsInRect, f.Vect->SelectObjectsInRect(-1, 0, 0, 40, 30))                 \
  X(TRastovaVect, ClickSelect, f.Vect->ClickSelect(false, 12, 12, false))                             \
  X(TRastovaVect, WriteObjGripImage, f.Vect->WriteObjGripImage(f.Picture))                            \
  X(TRastovaVect, NormalizePolyline, f.Vect->NormalizePolyline(*f.Record))                            \
  X(TRastovaVect, WriteObjAntialias, f.Vect->WriteObjAntialias(!f.Vect->ObjAntialias()))              \
  X(TRastovaVect, WriteBitmapResampleFilter, f.Vect->WriteBitmapResampleFilter(rfBilinear))           \
  X(TRastovaVect, WriteZoomObjectsWidth, f.Vect->WriteZoomObjectsWidth(!f.Vect->ZoomObjectsWidth()))  \
  X(TRastovaVect, MouseDown, f.Vect->MouseDown(platform::mbLeft, mutators_detail::LeftHeld(), 12, 12)) \
  X(TRastovaVect, MouseMove, f.Vect->MouseMove(mutators_detail::LeftHeld(), 20, 20))                  \
  X(TRastovaVect, MouseUp, f.Vect->MouseUp(platform::mbLeft, mutators_detail::NoShift(), 20, 20))     \
  X(TRastovaVect, KeyDown, f.Vect->KeyDown(mutators_detail::Key(46), mutators_detail::NoShift()))    \
  X(TRastovaVect, TextEditChange, f.Vect->TextEditChange())                                           \
  X(TRastovaVect, TextEditKeyDown, f.Vect->TextEditKeyDown(mutators_detail::Key(27), mutators_detail::NoShift())) \
  X(TRastovaVect, MemoEditKeyDown, f.Vect->MemoEditKeyDown(mutators_detail::Key(27), mutators_detail::NoShift())) \
  X(TRastovaVect, Assign, f.Vect->Assign(static_cast<TRastovaView*>(f.Other)))                        \
  X(TRastovaVect, Assign, f.Vect->Assign(f.Picture))                                                  \
  X(TRastovaVect, Assign, f.Vect->Assign(nullptr))                                                    \
  X(TRastovaVect, CopyObjectsToBack, f.Vect->CopyObjectsToBack(false))                                \
  X(TRastovaVect, OffsetMouseDownPoints, f.Vect->OffsetMouseDownPoints(3, 3))                         \
  X(TRastovaVect, LoadObjectsFromStream, f.Objects->SetPosition(0); f.Vect->LoadObjectsFromStream(*f.Objects)) \
  X(TRastovaVect, LoadObjectFromStream, f.Object->SetPosition(0); f.Vect->LoadObjectFromStream(*f.Object, kRVVVersion)) \
  X(TRastovaVect, LoadAllFromStream, f.All->SetPosition(0); f.Vect->LoadAllFromStream(*f.All))         \
  X(TRastovaVect, LoadAllFromFile, f.Vect->LoadAllFromFile(f.AllFile))                                \
  X(TRastovaVect, LoadObjectsFromFile, f.Vect->LoadObjectsFromFile(f.ObjectsFile))                    \
  X(TRastovaVect, InstallObjects, TRVVObjStreamContent content; f.Vect->InstallObjects(content))       \
  X(TRastovaVect, PushObjUndo, f.Vect->PushObjUndo())                                                 \
  X(TRastovaVect, ClearObjUndo, f.Vect->ClearObjUndo())                                               \
  X(TRastovaVect, DropLastObjUndo, f.Vect->DropLastObjUndo())                                         \
  X(TRastovaVect, CopyObjectTo, f.Other->CopyObjectTo(0, f.Vect))                                     \
  X(TRastovaVect, CopyAllObjectsTo, f.Other->CopyAllObjectsTo(f.Vect))                                \
  X(TRastovaVect, SetScale, f.Vect->SetScale(2.5))                                                    \
  X(TRastovaVect, CancelInteraction, f.Vect->CancelInteraction())                                     \
  X(TRastovaVect, SaveObjUndo, f.Vect->SaveObjUndo())                                                 \
  X(TRastovaVect, EndTextEdit, f.Vect->EndTextEdit())                                                 \
  X(TRastovaVect, BeginTextEdit, f.Vect->BeginTextEdit())                                             \
  X(TRastovaVect, MoveObject, f.Vect->MoveObject(f.Obj, 2, 2))                                        \
  X(TRastovaVect, ResizeObject, f.Vect->ResizeObject(f.Obj, 1, 1, 2, 2, false, 1))                    \
  X(TRastovaVect, WriteMouseInteract, f.Vect->WriteMouseInteract(MouseInteractOf({miSelect})))        \
  X(TRastovaVect, SetAntialiasedDrawing, f.Vect->SetAntialiasedDrawing(!f.Vect->AntialiasedDrawing))  \
  RV_OBJ_PROPERTIES(RV_OBJ_SETTER, X)                                                                  \
  X(TRVLayer, Reset, f.Layer1->Reset())                                                               \
  X(TRVLayer, Assign, f.Layer1->Assign(*f.View->GetLayer(0)))                                         \
  X(TRVLayer, SetRotation, f.Layer1->SetRotation(30))                                                 \
  X(TRVLayer, LoadFromStream, f.Layer->SetPosition(0); f.Layer1->LoadFromStream(*f.Layer))            \
  X(TRVLayer, AssignFromPSDLayer, TPSDLayer psd; f.Layer1->AssignFromPSDLayer(psd))                   \
  X(TRVTextControl, InitText, f.Memo->InitText())                                                     \
  X(TRVTextControl, SetCharFormat, TRVCharFormat format; f.Memo->GetCharFormat(0, format);            \
    format.FontHeight -= 4; f.Memo->SetCharFormat(0, format))                                             \
  X(TRVTextControl, PackFormats, f.Memo->PackFormats())                                               \
  X(TRVTextControl, SetFixedFormat, f.Memo->SetFixedFormat(!f.Memo->FFixedFormat))                    \
  X(TRVTextControl, InsertChar, f.Memo->InsertChar('x'))                                              \
  X(TRVTextControl, DeleteChar, f.Memo->DeleteChar(0))                                                \
  X(TRVTextControl, DeleteSelection, f.Memo->DeleteSelection())                                       \
  X(TRVTextControl, CaretLeft, f.Memo->CaretLeft())                                                   \
  X(TRVTextControl, CaretRight, f.Memo->CaretRight())                                                 \
  X(TRVTextControl, CaretWordLeft, f.Memo->CaretWordLeft())                                           \
  X(TRVTextControl, CaretWordRight, f.Memo->CaretWordRight())                                         \
  X(TRVTextControl, CaretLineStart, f.Memo->CaretLineStart())                                         \
  X(TRVTextControl, CaretLineEnd, f.Memo->CaretLineEnd())                                             \
  X(TRVTextControl, CaretLineUp, f.Memo->CaretLineUp())                                               \
  X(TRVTextControl, CaretLineDown, f.Memo->CaretLineDown())                                           \
  X(TRVTextControl, CaretFromPoint, f.Memo->CaretFromPoint(30, 5))                                    \
  X(TRVTextControl, ExtendSelection, f.Memo->ExtendSelection(0, true))                                \
  X(TRVTextControl, SetAlignment, f.Memo->SetAlignment(rvtaRight))                                    \
  X(TRVTextControl, ToggleFontStyle, f.Memo->ToggleFontStyle(1))                                      \
  X(TRVTextControl, PasteFromClipboard, f.Memo->PasteFromClipboard())                                 \
  X(TRVTextControl, WMCut, f.Memo->WMCut())                                                           \
  X(TRVTextControl, WMPaste, f.Memo->WMPaste())                                                       \
  X(TRVTextControl, KeyDown, f.Memo->KeyDown(mutators_detail::Key(46), mutators_detail::NoShift()))  \
  X(TRVTextControl, KeyPress, f.Memo->KeyPress(mutators_detail::Char(U'y')))                          \
  X(TRVTransitionEffects, Start, f.Transition->Start(1, *f.Picture, *f.Picture, 1000, rvttLinear))      \
  X(TRVTransitionEffects, StartPanZoom, f.Transition->StartPanZoom(f.Other->GetRVBitmap(),              \
    platform::TRect{0, 0, 4, 4}, platform::TRect{0, 0, 8, 8}, 1000, rvttLinear))                        \
  X(TRVTransitionEffects, Stop, f.Transition->Stop())                                                  \
  X(TRVTransitionEffects, TimerStep, f.Transition->TimerStep(nullptr))                                 \
  X(TRastovaProc, Resample, f.Proc->Resample(20, 15, rfNone))                                          \
  X(TRastovaProc, ResampleTo, TRVBitmap dest; f.Proc->ResampleTo(dest, 10, 10, rfNone))                \
  X(TRastovaProc, ImageResize, f.Proc->ImageResize(50, 40, 1, 1, 255))                                 \
  X(TRastovaProc, Clear, f.Proc->Clear())                                                              \
  X(TRastovaProc, Crop, f.Proc->Crop(1, 1, 20, 20))                                                    \
  X(TRastovaProc, CropToRect, f.Proc->CropToRect(platform::TRect{1, 1, 20, 20}))                       \
  X(TRastovaProc, CropToOpaqueArea, f.Proc->CropToOpaqueArea())                                        \
  X(TRastovaProc, EnsurePixelFormat, f.Proc->EnsurePixelFormat(FormatSetOf(rv8g)))                     \
  X(TRastovaProc, CanProcess, f.Proc->CanProcess(FormatSetOf(rv8g)))                                   \
  X(TRastovaProc, BeginImageProcessing, int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0; TRVBitmap* work = nullptr; \
    TRVMask* mask = nullptr;                                                                            \
    if (f.Proc->BeginImageProcessing(FormatSetOf(rv8g), x1, y1, x2, y2, "work", work, mask))            \
      f.Proc->EndImageProcessing(work, mask))                                                           \
  X(TRastovaProc, BeginWork, if (TRVProcWork w = f.Proc->BeginWork(FormatSetOf(rv8g), TRVPictureDraft::kCopy)) \
    w.Commit())                                                                                         \
  X(TRastovaProc, EndImageProcessing, TRVBitmap copy; copy.Assign(f.Other->GetRVBitmap());          \
    f.Proc->EndImageProcessing(&copy, nullptr))                                                         \
  X(TRastovaProc, Undo, f.Proc->Undo(false))                                                           \
  X(TRastovaProc, UndoAt, f.Proc->UndoAt(0, true))                                                     \
  X(TRastovaProc, Redo, f.Proc->Redo())                                                                \
  X(TRastovaProc, RedoAt, f.Proc->RedoAt(0))                                                           \
  X(TRastovaProc, SetBackground, f.Proc->SetBackground(0x224466))                                      \
  X(TRastovaProc, SetAttachedRVBitmap, f.Proc->SetAttachedRVBitmap(f.Other->GetRVBitmap()))            \
  X(TRastovaProc, SetAttachedRastova, f.Proc->SetAttachedRastova(nullptr))                              \
  X(TRastovaProc, SetAttachedTImage, f.Proc->SetAttachedTImage(nullptr))                                \
  RV_IO_CALL(X, SetAttachedRVBitmap, f.IO->SetAttachedRVBitmap(f.Other->GetRVBitmap()))                 \
  RV_IO_CALL(X, SetAttachedView, f.IO->SetAttachedView(nullptr))                                        \
  RV_IO_CALL(X, SetAttachedImage, f.IO->SetAttachedImage(nullptr))                                      \
  RV_IO_READ_WRITE_FORMATS(RV_IO_LOADS_AND_SAVES, X)                                                  \
  RV_IO_READ_ONLY_FORMATS(RV_IO_LOADS, X)                                                             \
  RV_IO_WRITE_ONLY_FORMATS(RV_IO_SAVES, X)                                                            \
  RV_IO_CALL(X, LoadFromFile, f.IO->LoadFromFile(mutators_detail::File(f, "png")))                        \
  RV_IO_CALL(X, LoadFromFileAuto, f.IO->LoadFromFileAuto(mutators_detail::File(f, "bmp")))                \
  RV_IO_CALL(X, LoadFromFileFormat, f.IO->LoadFromFileFormat(mutators_detail::File(f, "tga"), ioTGA))     \
  RV_IO_CALL(X, LoadFromStream, f.IO->LoadFromStream(mutators_detail::StreamOf(f, "png")))                \
  RV_IO_CALL(X, LoadFromStreamFormat, f.IO->LoadFromStreamFormat(mutators_detail::StreamOf(f, "tga"), ioTGA)) \
  RV_IO_CALL(X, LoadFromBuffer, const auto& bytes = mutators_detail::StreamOf(f, "png").Data();           \
    f.IO->LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), 0))                          \
  RV_IO_CALL(X, LoadFromURL, f.IO->LoadFromURL("http://127.0.0.1:9/none.png"))                            \
  RV_IO_CALL(X, LoadFromFileLayered, f.IO->LoadFromFileLayered(f.LayersFile, 26))                         \
  RV_IO_CALL(X, LoadFromStreamLayered, f.Layers->SetPosition(0); f.IO->LoadFromStreamLayered(*f.Layers, 26)) \
  RV_IO_CALL(X, ImportMetafile, f.IO->ImportMetafile(mutators_detail::File(f, "bmp"), 10, 10, false))     \
  RV_IO_CALL(X, ImportMetafileStream, f.IO->ImportMetafileStream(mutators_detail::StreamOf(f, "bmp"), 10, 10, false)) \
  RV_IO_CALL(X, ImportMetafileGraphic, TRVMetafilePlayer metafile; f.IO->ImportMetafileGraphic(metafile, 10, 10, false)) \
  RV_IO_CALL(X, LoadAVIFrame, f.IO->LoadAVIFrame(0))                                                      \
  RV_IO_CALL(X, ReceiveAcquiredBitmap, TIOParamsVals params(nullptr);                                      \
    f.IO->ReceiveAcquiredBitmap(*f.Other->GetRVBitmap(), params))                                       \
  RV_IO_CALL(X, PrepareBitmap, f.IO->PrepareBitmap(0))                                                    \
  RV_IO_CALL(X, AdjustDPI, f.IO->Params.DpiX = 300; f.IO->AdjustDPI())                                    \
  RV_IO_CALL(X, FixDefaultDPI, f.IO->Params.DpiX = 0; f.IO->FixDefaultDPI())                              \
  RV_IO_CALL(X, UpdateViewDPI, f.IO->UpdateViewDPI(150, 150))                                             \
  RV_IO_CALL(X, ParamsOwnerDpiChanged, f.IO->ParamsOwnerDpiChanged(true, 150))                            \
  RV_IO_CALL(X, SaveToFile, f.IO->SaveToFile(mutators_detail::Out(f, "png")))                             \
  RV_IO_CALL(X, SaveToStream, TMemoryStream out; f.IO->SaveToStream(out, ioPNG))                          \
  RV_IO_CALL(X, SaveToText, f.IO->SaveToText(mutators_detail::Out(f, "txt"), ioBMP, 2))
// clang-format on

}  // namespace rv
