// The view is read-only to its handlers: every public call that changes a view, its layers,
// selection, objects or the text of its memo editor (the list in RVViewMutators.h) is refused
// from a handler during an operation, with nothing changed, and let in outside one. The list is
// compared with the public calls the headers declare: a call that is neither listed nor one of
// the few kinds that change nothing (below) fails the test by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rastova/io/layers/RVLayerStream.h"
#include "rastova/view/core/RVViewMutators.h"
#include "rastova/view/tests/HeaderParse.h"
#include "rastova/view/tests/ViewTestTools.h"
#include "rastova/view/vector/tests/VectTestTools.h"

namespace rv::mutators {
namespace {

using namespace rv::vecttest;
using viewtest::ClassBody;
using viewtest::ReadSource;

class ViewMutators : public viewtest::ViewLibraryTest {};

// The public member functions a class declares that are not const, by name. Inline bodies,
// nested types, template arguments, preprocessor lines and comments are taken out first; the
// object-property macro declares a getter and a setter.
std::set<std::string> PublicNonConstCalls(const std::string& path, const std::string& cls) {
  std::string text = ReadSource(path);
  EXPECT_FALSE(text.empty()) << path << " was not read";
  text = std::regex_replace(text, std::regex("//[^\n]*"), "");
  text = std::regex_replace(text, std::regex("\\\\\n"), " ");
  text = std::regex_replace(text, std::regex("\n\\s*#[^\n]*"), "\n");
  std::string body = ClassBody(text, cls);
  EXPECT_FALSE(body.empty()) << cls << " was not found in " << path;
  // Brace bodies (inline functions, nested types, initialisers) become the end of a declaration.
  std::string flat;
  int depth = 0;
  for (char c : body) {
    if (c == '{' && depth++ == 0) flat += ';';
    if (c == '{' || c == '}') {
      if (c == '}') --depth;
      continue;
    }
    if (depth == 0) flat += c;
  }
  flat = std::regex_replace(flat, std::regex(R"(RV_OBJ_PROP\((\w+),[^)]*\))"), "; void GetObj$1(); void SetObj$1();");
  for (std::string before; before != flat;) {
    before = flat;
    flat = std::regex_replace(flat, std::regex("<[^<>;]*>"), "");
  }
  std::set<std::string> calls;
  std::string access = "private";
  const std::regex label(R"(\b(public|protected|private)\s*:)");
  const std::regex call(R"(^[^=(]*?\b(\w+)\s*\(([^()]|\([^()]*\))*\)\s*(const\b)?)");
  std::string rest = flat;
  for (std::smatch m;; rest = m.suffix()) {
    const bool more = std::regex_search(rest, m, label);
    const std::string section = more ? m.prefix().str() : rest;
    if (access == "public") {
      std::stringstream decls(section);
      for (std::string d; std::getline(decls, d, ';');) {
        std::smatch c;
        if (!std::regex_search(d, c, call) || c[3].matched) continue;
        const std::string name = c[1];
        if (name == cls || name == "operator" || std::regex_search(d, std::regex(R"(^\s*(using|friend|static)\b|~|=\s*(delete|default)\b)")))
          continue;
        calls.insert(name);
      }
    }
    if (!more) break;
    access = m[1];
  }
  return calls;
}

// The public calls that change nothing of a view's model, so are let in during an operation.
bool ChangesNothing(const std::string& name) {
  // Reads and questions; drawing on the window surface or into a target the caller gives; the
  // event firers (their handlers run inside an operation of their own).
  static const std::regex reads("^(Get|Read|Is|Has|Find|Hit|Draw|Paint|Do|Conv)[A-Z0-9].*");
  static const std::set<std::string> others = {
      // reads
      "SelX1", "SelX2", "SelY1", "SelY2", "XScr2Bmp", "YScr2Bmp", "XBmp2Scr", "YBmp2Scr", "XBmpToDraw",
      "YBmpToDraw", "SnapViewX", "SnapViewY", "ComputeAutoZoom", "ComputeMeasureScale", "ClampAspectRect",
      "ZoomAcceptableX", "ZoomAcceptableY", "PolygonPoints", "PolygonPointCount", "CurrentLayerIndex",
      "SelectionMask", "AsLayerView", "AsVectView", "AcceptsPSDLayers", "Transition", "AnimTimer",
      "BackBuffer", "LegacyTBitmap", "InOperation", "ChangesRefused", "ObjectDistance", "PointInGrip",
      "FormatMeasure", "AngleText", "LayersDrawSize", "LayersDrawTo", "CopyToClipboard", "WMCopy",
      "SaveLayersToStream", "SaveSelectionToStream", "SaveLayerToStream", "SaveObjectsToStream",
      "SaveObjectToStream", "SaveAllToStream", "SaveToStream", "PictureId", "PictureById",
      // what follows from the model: recomputed, redrawn, reported
      "Update", "UpdateExtents", "UpdateSourceRect", "PrepareZoomTables", "RecomputeZoomFactors",
      "SyncCurrentLayer", "AnimateSelections", "DashPlotPixel", "FireDrawPolygon", "FireCursorMoved",
      "ShadeOutsideLayer", "EraseMeasureHint", "RedrawMeasureHint", "LayoutAndDraw", "PaintPendingNow",
      "QualityTimerTick", "ImageChange", "CallBitmapChangeHandlers", "PlaceTextEditor", "EnsureAnimTimer",
      "EnsureDashPixel", "EnsureTransition",
      // the view's presentation: paint locks (taken and given back in pairs), the selection's
      // marks, cursor and hints, focus and placing; the navigator's rectangle following the area
      // the view shows
      "SetBounds", "ShowSelection", "HideSelection", "LockPaint", "UnlockPaint", "UnlockPaintNoRefresh",
      "LockUpdate", "UnlockUpdate", "UnlockUpdateNoRefresh", "SetInteractionCursor", "RestoreUserCursor",
      "SetInteractionHint", "SyncNavigator", "PaletteChanged", "Resize", "Enter", "Exit", "WantSpecialKey",
      "SwapSelectionBase",
      // handlers and registrations (a handler may replace itself), the scope, an ignored write
      "WriteOnProgress", "WriteOnFinishWork", "WriteOnSaveUndo", "WriteOnTransitionStop",
      "WriteOnTransitionStep", "WriteOnTransitionPaint", "WriteOnTextEditCursorMoved",
      "AddBitmapChangeHandler", "RemoveBitmapChangeHandler", "EnterOperation", "LeaveOperation",
      "EnterWindowEvent", "LeaveWindowEvent", "FreeNotification", "WriteRastovaVersion"};
  return std::regex_match(name, reads) || others.count(name) > 0;
}

// The public calls of the view's transition engine and components that change no view: the
// components' own settings, attachments, undo lists and parameters, reads of files into the
// parameters alone, the notifications they take, and the documents they write.
bool ComponentChangesNothing(const std::string& call) {
  static const std::set<std::string> calls = {
      "TRVTransitionEffects::SetOnTransitionPaint", "TRastovaProc::HandleNotification",
      "TRastovaProc::ViewBitmapChanged", "TRastovaProc::SetUndoCaptions", "TRastovaProc::SaveUndo",
      "TRastovaProc::SaveUndoCaptioned", "TRastovaProc::ClearOneUndo", "TRastovaProc::ClearAllUndo",
      "TRastovaProc::SaveRedo", "TRastovaProc::SaveRedoCaptioned", "TRastovaProc::ClearAllRedo",
      "TRastovaProc::ClearOneRedo", "TRastovaProc::ClearUndoAt", "TRastovaProc::SetUndoLimit",
      "TRastovaProc::ProcessingRefused", "TRastovaProc::HasPicture", "TRastovaProc::ProgressEvent",
      "TRastovaProc::DialogParams", "TRastovaIO::ImageRemoved", "TRastovaIO::SetBackground",
      "TRastovaIO::SetNativePixelFormat",
      // the conversion setting the picture carries for its next conversion to one bit
      "TRastovaIO::SetMonoConversionMode", "TRastovaIO::WaitThreads", "TRastovaIO::OpenAVIFile",
      "TRastovaIO::CloseAVIFile", "TRastovaIO::SyncDirectShowWindow", "TRastovaIO::WorkRefused",
      "TRastovaIO::ClosePSFile", "TRastovaIO::ClosePDFFile", "TRastovaIO::ParamsFromMetafileStream",
      "TRastovaIO::ParamsFromBuffer", "TRastovaIO::ParamsFromFile", "TRastovaIO::ParamsFromFileFormat",
      "TRastovaIO::ParamsFromStream", "TRastovaIO::ParamsFromStreamFormat", "TRastovaIO::SetPreviewFont",
      "TRastovaIO::SetPreviewsParams", "TRastovaIO::TwainParams", "TRastovaIO::PrintPreviewSettings",
      "TRastovaIO::WIAProgress", "TRastovaIO::ParamsOwnerBitmapSize"};
  return calls.count(call) > 0;
}

const std::pair<const char*, const char*> kHeaders[] = {
    {"rastova/view/core/RVView.h", "TRVView"},
    {"rastova/view/core/RastovaView.h", "TRastovaView"},
    {"rastova/view/core/RVLayer.h", "TRVLayer"},
    {"rastova/view/vector/RastovaVect.h", "TRastovaVect"},
    {"rastova/view/text/RVTextControl.h", "TRVTextControl"},
    {"rastova/view/transitions/RVTransitionEffects.h", "TRVTransitionEffects"},
    {"rastova/core/RastovaProc.h", "TRastovaProc"},
    {"rastova/io/RastovaIO.h", "TRastovaIO"},
};

TEST_F(ViewMutators, TheListNamesEveryPublicCallThatChangesAView) {
  std::set<std::string> listed;
#define RV_LISTED(Class, Member, ...) listed.insert(#Class "::" #Member);
  RV_VIEW_MUTATORS(RV_LISTED)
#undef RV_LISTED
  std::set<std::string> declared;
  for (const auto& [path, cls] : kHeaders) {
    const std::set<std::string> calls = PublicNonConstCalls(path, cls);
    EXPECT_GT(calls.size(), 4u) << cls;
    for (const std::string& c : calls) {
      declared.insert(std::string(cls) + "::" + c);
      EXPECT_TRUE(listed.count(std::string(cls) + "::" + c) || ChangesNothing(c) ||
                  ComponentChangesNothing(std::string(cls) + "::" + c))
          << cls << "::" << c << " is a public call that may change the view, and the list (RV_VIEW_MUTATORS) does not name it";
    }
  }
  // The parse finds what the list names (the list cannot name a call that does not exist; this
  // keeps the parse honest).
  for (const std::string& l : listed) EXPECT_TRUE(declared.count(l)) << l << " is listed, but the parse did not find it";
  EXPECT_GT(declared.size(), 400u);
}

// A value in the state: as text where it has a text form, else its bytes.
template <class T>
void Put(std::ostream& s, const T& v) {
  if constexpr (requires { s << v; }) {
    s << v << ' ';
  } else {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    for (size_t i = 0; i < sizeof v; ++i) s << int(p[i]) << ',';
  }
}

// A vector layer that counts the refusals its check answers, and keeps the routine that asked for
// the first of them since First was cleared.
struct TCountingVect : TRastovaVect {
  using TRastovaVect::TRastovaVect;
  int32_t Refusals = 0;
  std::string First;
  bool ChangesRefused(const char* At = __builtin_FUNCTION()) override {
    const bool refused = TRastovaVect::ChangesRefused(At);
    Refusals += refused;
    if (refused && First.empty()) First = At;
    return refused;
  }
};

// Whether the refusal asked for by the routine `first` is the call's own: the call itself checked
// before anything else could refuse (the view's calls, its layers', memo's and transitions'), or
// the component's own check did (a component refuses in the one check its work passes, before it
// reaches the view).
bool OwnRefusal(const std::string& name, const std::string& first) {
  const size_t colons = name.find("::");
  const std::string cls = name.substr(0, colons), member = name.substr(colons + 2);
  if (cls == "TRastovaIO") return first == "TRastovaIO::WorkRefused";
  if (cls == "TRastovaProc") return first == "TRastovaProc::ProcessingRefused";
  return first == member;
}

// A folder with Source's picture in each format the I/O component writes, made once for the
// program and removed at its end.
struct TPictures {
  std::string Dir;
  ~TPictures() {
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }
};
const TPictures& Pictures(TRastovaView& Source) {
  static const TPictures pictures = [&] {
    TPictures p;
    p.Dir = (std::filesystem::temp_directory_path() / ("view-mutators-" + std::to_string(::getpid()) + ".d")).string();
    std::filesystem::create_directories(p.Dir);
    TRVMutatorFixture f;
    f.Dir = p.Dir;
#define RV_MAKE_PICTURE(X, Name, Ext)                                                             \
  {                                                                                               \
    TRVBitmap copy;                                                                               \
    copy.Assign(Source.GetRVBitmap());                                                            \
    TRastovaIO maker(&copy);                                                                      \
    mutators_detail::Tolerant([&] { maker.SaveToFile##Name(mutators_detail::File(f, #Ext)); }); \
  }
    RV_IO_READ_WRITE_FORMATS(RV_MAKE_PICTURE, _)
#undef RV_MAKE_PICTURE
    return p;
  }();
  return pictures;
}

// A layer with a picture, two layers, a selection, objects (a box, a text, a poly-line and a
// memo whose text is being edited), and another layer outside any operation with what the
// calls read.
struct TRig {
  QWidget parent;
  TCountingVect* vect;
  TRastovaVect* other;
  std::unique_ptr<platform::TBitmap> picture = WhiteBitmap(12, 10);
  TMemoryStream layers, selection, objects, layer, object, all;
  std::string dir;
  TRVMutatorFixture f;

  static void Build(TRastovaVect& v, int32_t w, int32_t h) {
    v.WriteBorderStyle(platform::bsNone);
    v.WriteScrollBars(ssNone);
    v.resize(60, 50);
    TRVBitmap& b = *v.GetRVBitmap();
    b.Allocate(w, h, rv24RGB);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) *b.GetPPixels_rv24RGB(x, y) = TRGB{uint8_t(x * 5), uint8_t(y * 7), 90};
    v.Update();
    v.LayersAdd();
    v.GetLayer(1)->Bitmap->Allocate(8, 6, rv24RGB);
    v.GetLayer(1)->PosX = 3;
    v.SetCurrentLayer(0);
    v.SelectRectangle(2, 2, 12, 10, 0);
    v.AddNewObject(Obj(v, rvkBOX, 4, 4, 20, 16));
    TRVVObjRecord t = Obj(v, rvkTEXT, 2, 18, 30, 26);
    t.Text = "Hello";
    t.PenColor = 0x3040FF;
    t.BrushColor = 0x22AA22;
    t.ID = 7;
    t.Name = "label";
    v.AddNewObject(t);
    const int32_t poly = v.AddNewObject(Obj(v, rvkPOLYLINE, 1, 1, 30, 20));
    v.AddPolylinePoint(poly, 1, 1);
    v.AddPolylinePoint(poly, 30, 20);
  }

  TRig() {
    vect = new TCountingVect(&parent);
    other = new TRastovaVect(&parent);
    Build(*vect, 40, 30);
    Build(*other, 24, 20);
    TRVVObjRecord memo = Obj(*vect, rvkMEMO, 5, 5, 35, 25);
    memo.Text = "Hello there\rworld";
    const int32_t m = vect->AddNewObject(memo);
    vect->EditingObject = m;
    vect->BeginTextEdit();
    vect->MemoEdit->FCaret = 3;
    vect->MemoEdit->FSelStart = 1;
    vect->MemoEdit->FSelEnd = 4;
    vect->PushObjUndo();
    // Zoomed in, so that the view has somewhere to scroll; a resolution of its own, which the
    // I/O component's default differs from.
    vect->SetZoom(200);
    vect->SetDPI(250, 250);
    // A transition under way (its clock stopped, its timer off: the test steps it), an undo and a
    // redo entry of the picture as it was before its first pixel changed, and a picture in each
    // format the I/O component writes.
    TRVTransitionEffects& transition = *vect->EnsureTransition();
    transition.TickCount = [] { return 0u; };
    transition.Start(1, *picture, *picture, 1000, rvttLinear);
    transition.FTimer->SetEnabled(false);
    TRastovaProc& proc = *vect->GetProc();
    proc.SaveUndo(rvuImage);
    proc.SaveRedo(rvuImage);
    *vect->GetRVBitmap()->GetPPixels_rv24RGB(0, 0) = TRGB{1, 2, 3};

    other->SaveLayersToStream(layers, kLayerImageRaw);
    other->SaveSelectionToStream(selection);
    other->SaveObjectsToStream(objects);
    other->GetLayer(1)->SaveToStream(layer, true);
    other->SaveAllToStream(all, kLayerImageRaw);
    other->SaveObjectToStream(object, 0);
    dir = (std::filesystem::temp_directory_path() / ("view-mutators-" + std::to_string(::getpid()))).string();
    f.Dir = Pictures(*other).Dir;
    f.LayersFile = dir + ".layers";
    f.ObjectsFile = dir + ".objects";
    f.AllFile = dir + ".all";
    WriteFile(f.LayersFile, layers);
    WriteFile(f.ObjectsFile, objects);
    WriteFile(f.AllFile, all);

    f.View = vect;
    f.Vect = vect;
    f.Memo = vect->MemoEdit.get();
    f.Other = other;
    f.Picture = picture.get();
    f.Layers = &layers;
    f.Selection = &selection;
    f.Objects = &objects;
    f.Layer = &layer;
    f.Object = &object;
    f.All = &all;
    f.Layer1 = vect->GetLayer(1);
    f.Polygon = vect->NewSelectionPolygon(0, 0xFFFFFF, true, true);
    vect->AddPolygonPoint(f.Polygon, 3, 3);
    vect->AddPolygonPoint(f.Polygon, 9, 3);
    vect->AddPolygonPoint(f.Polygon, 9, 8);
    f.Obj = 0;
    f.Record = vect->GetObj(0);
    f.Transition = &transition;
    f.Proc = &proc;
    f.IO = vect->GetIO();
  }
  ~TRig() {
    for (const std::string& p : {f.LayersFile, f.ObjectsFile, f.AllFile}) std::remove(p.c_str());
  }
  static void WriteFile(const std::string& path, TMemoryStream& s) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(s.Data().data()), static_cast<std::streamsize>(s.Data().size()));
  }

  // What a change of the view would show: its picture and layers, selection, properties, objects,
  // measuring and undo, and the memo editor's text, caret and formats.
  std::string State() {
    TRastovaVect& v = *vect;
    std::ostringstream s;
    TMemoryStream l, sel, obj;
    v.SaveLayersToStream(l, kLayerImageRaw);
    v.SaveSelectionToStream(sel);
    v.SaveObjectsToStream(obj);
    const auto bytes = [](TMemoryStream& m) { return std::string(m.Data().begin(), m.Data().end()); };
    s << bytes(l) << '|' << bytes(sel) << '|' << bytes(obj) << '|';
    TRVBitmap* b = v.GetRVBitmap();
    s << b << ' ' << b->GetWidth() << 'x' << b->GetHeight() << ' ' << b->GetPixelFormat() << ' '
      << v.HasAlphaChannel() << ' ' << v.GetLayersCount() << ' ' << v.CurrentLayerIndex() << ' ';
    for (int32_t i = 0; i < v.GetLayersCount(); ++i) {
      TRVLayer& y = *v.GetLayer(i);
      s << '[' << y.Bitmap << ' ' << y.PosX << ' ' << y.PosY << ' ' << y.Rotation << ' ' << y.Opacity << ' '
        << y.Visible << ' ' << y.Name << ' ' << int32_t(y.DisplayWidth) << ']';
    }
    s << v.HasSelection() << ' ' << v.GetPolySelCount() << ' ' << v.SelX1() << ' ' << v.SelY1() << ' ' << v.SelX2()
      << ' ' << v.SelY2() << ' ' << v.SelectionOptions() << ' ' << v.Background() << ' ' << v.DpiX() << ' '
      << v.DpiY() << ' ' << int32_t(v.ReadBorderStyle()) << ' ' << v.ReadCtl3D() << ' ' << v.LegacyBitmap() << ' '
      << v.EnableAlphaChannel() << ' ' << v.ZoomFilter() << ' ' << v.ScrollBars() << ' ' << v.Center() << ' '
      << v.MouseInteract() << ' ' << v.BackgroundStyle() << ' ' << v.DrawVersion() << ' ' << v.WallPaper() << ' '
      << v.WallPaperStyle() << ' ' << v.ReadCursor() << ' ' << v.FlatScrollBars() << ' ' << v.FSelectionAspectRatio
      << ' ' << v.FNavigator.data() << '|';
    // The transition.
    if (TRVTransitionEffects* t = v.Transition())
      s << t->FRunning << ' ' << int32_t(t->FTransition) << ' ' << t->FStep << ' ' << t->FFrameCount << ' '
        << t->FWidth << 'x' << t->FHeight << ' ' << v.PaintLockCount() << '|';
    // Where the view shows its picture: zoom, origin, scroll bars, a smooth scroll under way.
    s << v.FZoomX << ' ' << v.FZoomY << ' ' << v.FViewX << ' ' << v.FViewY << ' ' << v.FHScrollVisible << ' '
      << v.FVScrollVisible << ' ' << (v.FSmoothScrollTimer != nullptr) << '|';
    s << v.ObjectsCount() << ' ' << v.SelObjectsCount() << ' ' << v.SharedBitmapsCount() << ' ' << v.ObjUndoList.size()
      << ' ' << v.MUnit() << ' ' << v.FloatDigits() << ' ' << v.FloatPrecision() << ' ' << v.ObjAntialias() << ' '
      << v.BitmapResampleFilter() << ' ' << v.ZoomObjectsWidth() << ' ' << v.MeasureBaseScale << ' '
      << v.EditingObject << ' ' << v.AntialiasedDrawing << ' ' << v.Inserting << ' ' << v.ObjectMoving << ' '
      << v.ObjGripImage().Width() << '|';
    for (int32_t h : v.SelObjects) s << h << ' ';
    for (int32_t h = 0; h < v.ObjectsCount(); ++h) {
#define RV_PUT_PROPERTY(X, Name) Put(s, v.GetObj##Name(h));
      RV_OBJ_PROPERTIES(RV_PUT_PROPERTY, _)
#undef RV_PUT_PROPERTY
      s << v.GetObjPolylinePointsCount(h) << '|';
    }
    TRVTextControl& m = *v.MemoEdit;
    s << std::string(m.FText ? m.FText : "", m.FText ? m.FTextLength : 0) << ' ' << m.FCaret << ' ' << m.FSelStart
      << ' ' << m.FSelEnd << ' ' << m.FFixedFormat << ' ' << int32_t(m.FDefaultAlignment) << ' '
      << (m.FFormats ? m.FFormats->size() : 0) << ' ';
    for (int32_t i = 0; i < m.FTextLength; ++i) s << (m.FCharFormats ? m.FCharFormats[i] : -1) << ',';
    return s.str();
  }
};

struct TMutator {
  const char* name;
  std::function<void(TRVMutatorFixture&)> call;
};

const std::vector<TMutator>& Mutators() {
  static const std::vector<TMutator> list = {
#define RV_ENTRY(Class, Member, ...) {#Class "::" #Member, [](TRVMutatorFixture& f) { __VA_ARGS__; }},
      RV_VIEW_MUTATORS(RV_ENTRY)
#undef RV_ENTRY
  };
  return list;
}

// Each call, from a handler of the view (its image-change event, during the operation that
// fires it): refused by the check (counted), with nothing changed. Outside an operation the same
// call is let in (no refusal), and what it changes shows in the state for most of them.
TEST_F(ViewMutators, EveryChangingCallIsRefusedFromAHandlerAndLetInOutside) {
  int32_t changedOutside = 0;
  for (const TMutator& m : Mutators()) {
    SCOPED_TRACE(m.name);
    {
      TRig r;
      int32_t fired = 0, refusals = -1;
      bool inside = false;
      std::string before, after;
      std::string first;
      r.vect->FOnImageChange = [&](TRastovaView*) {
        if (fired++) return;
        inside = r.vect->InOperation();
        before = r.State();
        const int32_t counted = r.vect->Refusals;
        r.vect->First.clear();
        m.call(r.f);
        refusals = r.vect->Refusals - counted;
        first = r.vect->First;
        after = r.State();
      };
      r.vect->ImageChange();
      r.vect->FOnImageChange = nullptr;
      ASSERT_EQ(fired, 1) << m.name;
      EXPECT_TRUE(inside) << m.name << ": the handler ran outside an operation";
      EXPECT_GT(refusals, 0) << m.name << " was not refused from a handler during an operation";
      EXPECT_TRUE(refusals == 0 || OwnRefusal(m.name, first))
          << m.name << " was not refused by its own check: the first refusal was asked for by " << first;
      EXPECT_TRUE(before == after) << m.name << " changed the view from a handler during an operation";
    }
    {
      TRig r;
      const std::string before = r.State();
      const int32_t counted = r.vect->Refusals;
      m.call(r.f);
      EXPECT_EQ(r.vect->Refusals, counted) << m.name << " was refused outside an operation";
      changedOutside += r.State() != before;
    }
  }
  // The fixture shows what the calls do: let in, at least half of them change what the state
  // holds (the others are no-ops on this fixture or change what it does not hold: saved
  // selections, polygon records, undo, equal property values).
  EXPECT_GT(changedOutside * 2, static_cast<int32_t>(Mutators().size())) << changedOutside << " of "
                                                                             << Mutators().size();
}

}  // namespace
}  // namespace rv::mutators
