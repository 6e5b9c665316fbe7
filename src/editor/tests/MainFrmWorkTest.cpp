// The user's work is never lost without a question: every road that puts another shape or texture
// in place of one not saved, and every way the window closes, asks Save, Discard or Cancel; Cancel
// keeps everything, Discard goes on, Save runs the save and goes on only when it wrote the work.
// Also what a menu caption shows of a file's name and of what Save Last writes.
#include <QCheckBox>
#include <QDialog>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QWindow>
#include <bit>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "editor/dialogs/OffsetDlg.h"
#include "editor/dialogs/SetupDlg.h"
#include "editor/tests/MainFrmTestUtil.h"
#include "platform/ui/Application.h"
#include "shape/ObjFile.h"
#include "shape/SculptImage.h"
#include "shape/TextureBitmaps.h"
#include "shape/XmlObject.h"
#include "shape/model/uScPrim.h"
#include "ZephorTestPaths.h"

using editor::TMainFrm;
using mainfrm_test::DropFiles;
using mainfrm_test::MainFrmTest;
using mainfrm_test::RunTool;
using ScriptedAnswer = mainfrm_test::ScriptedDialog::Answer;
using platform::TModalResult;
using shape::CurrentShape;

namespace {

namespace fs = std::filesystem;

const std::string kShapeQuestion = "The shape is not saved.\r\nDo you want to save it?";
const std::string kPaintingQuestion = "The painting on the texture is not saved.\r\nDo you want to save it?";

// The painted pair's bytes as they are held.
std::vector<uint8_t> PaintingBytes() {
  const shape::TTextureBitmaps& t = shape::TextureBitmaps();
  std::vector<uint8_t> bytes;
  for (const platform::TBitmap* b : {&t.BaseColor, &t.BaseAlpha}) {
    const size_t row = static_cast<size_t>(b->Width()) * (b->PixelFormat() == platform::pf32bit ? 4 : 1);
    for (int y = 0; y < b->Height(); ++y) bytes.insert(bytes.end(), b->ScanLine(y), b->ScanLine(y) + row);
  }
  return bytes;
}

// Whether two shapes hold the same grid: stitch type, size, points, locks and groups.
bool SameShape(const shape::TCS& a, const shape::TCS& b) {
  if (a.ScType != b.ScType || a.CPMaxI != b.CPMaxI || a.CPMaxJ != b.CPMaxJ) return false;
  for (int i = 0; i < a.CPMaxI; ++i)
    for (int j = 0; j < a.CPMaxJ; ++j)
      if (std::memcmp(&a.CP[i][j], &b.CP[i][j], sizeof a.CP[i][j]) != 0 || a.RP[i][j] != b.RP[i][j] ||
          a.GP[i][j] != b.GP[i][j])
        return false;
  return true;
}

// Whether a slot of the undo ring holds the shape's points: Undo or Redo brings it back.
bool RingHolds(const shape::TUBuf& ring, const shape::TCS& cs) {
  for (int k = 0; k < shape::kUndoSlots; ++k) {
    const shape::TUbufState& s = ring.Slots[k];
    if (!ring.States[k] || s.ScType != cs.ScType || s.CPMaxI != cs.CPMaxI || s.CPMaxJ != cs.CPMaxJ) continue;
    bool same = true;
    for (int i = 0; i < cs.CPMaxI && same; ++i)
      for (int j = 0; j < cs.CPMaxJ && same; ++j)
        same =
            std::memcmp(&s.CP[static_cast<size_t>(i + j * cs.CPMaxI)], &cs.CP[i][j], sizeof cs.CP[i][j]) == 0;
    if (same) return true;
  }
  return false;
}

// The work as it stands: the shape and the painted pair.
struct Work {
  Work() : shape(std::make_unique<shape::TCS>(CurrentShape)), painting(PaintingBytes()) {}
  std::unique_ptr<shape::TCS> shape;
  std::vector<uint8_t> painting;
  bool Kept() const { return SameShape(*shape, CurrentShape) && painting == PaintingBytes(); }
};

// A torus sculpt map by the program's own writer.
std::string WriteTorusMap(const fs::path& file) {
  auto cs = std::make_unique<shape::TCS>();
  shape::InitShape(*cs, shape::SCTYPE_TORUS, 33, 33);
  std::string name = file.string();
  EXPECT_TRUE(shape::WriteSculptMap(*cs, name));
  shape::SetGridSize(CurrentShape);
  return name;
}

class WorkTest : public MainFrmTest {
 protected:
  // A new shape (a sphere unless asked) with the work asked for: a point moved by a command's
  // shared step (one undo step), strokes of the texture pen in the texture pane (or, `quick`,
  // pixels of the painted pair set as the pen sets them). The window is left in the six-sided
  // editor, where every command the test runs is enabled.
  void MakeWork(bool shapeWork, bool painting, shape::TScType type = shape::SCTYPE_SPHERE, int rows = 33,
                bool quick = false) {
    TMainFrm& f = *form;
    f.TabControl1->setCurrentIndex(0);
    f.NewShape(type, 33, rows);
    shape::UndoPush(*f.UndoRing, CurrentShape);
    f.TabControl1Change();
    if (shapeWork) {
      CurrentShape.CP[5][5][0] += 0.125;
      f.AfterCommand();
    }
    // Each painting its own, so that none is one a save wrote before.
    const int offset = 3 * (strokes_++ % 20);
    if (painting && quick) {
      platform::TBitmap& color = shape::TextureBitmaps().BaseColor;
      for (int x = 40; x < 80; ++x) color.SetPixelColor(x, 40 + offset, 0x0000FF);
      shape::RefreshTextureDisplay(CurrentShape);
    } else if (painting) {
      f.TabControl1->setCurrentIndex(f.TabControl1->count() - 1);
      EXPECT_EQ(f.EditorMode, 6);
      f.IdleLoop();
      const QPoint c = f.Image1->rect().center() + QPoint(0, offset);
      Press(f.Image1, c);
      DragMove(f.Image1, c + QPoint(25, 3));
      Release(f.Image1, c + QPoint(25, 3));
      f.TabControl1->setCurrentIndex(0);
    }
    if (!quick) f.IdleLoop();
    ASSERT_EQ(f.ShapeUnsaved(), shapeWork);
    ASSERT_EQ(f.PaintingUnsaved(), painting);
  }

  int strokes_ = 0;

  // Shows the window again after a road closed it.
  void Reopen() {
    if (form->isVisible()) return;
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->IdleLoop();
  }

  // The fixtures the loads take: a torus sculpt map, an OBJ and an XML file, a texture picture.
  void MakeFiles() {
    WriteTorusMap(File("torus.tga"));
    auto cs = std::make_unique<shape::TCS>();
    shape::InitShape(*cs, shape::SCTYPE_PLANE, 17, 17);
    std::string obj = File("plane.obj").string(), xml = File("plane.xml").string();
    shape::WriteObjFile(*cs, obj, false);
    shape::WriteXmlObject(*cs, xml);
    shape::SetGridSize(CurrentShape);
    ASSERT_TRUE(RunTool("convert -size 40x40 xc:'#3366cc' '" + File("blue.png").string() + "'"));
    settings::AppSettings.TxtrFile = File("blue.png").string();
  }
};

// Answers every modal dialog that shows (the new-shape dialog, the setup, the plug-in's) with OK,
// while it lives: the setup after a change of the texture's division, the offset dialog after a
// tick of its quarter turn.
class AcceptDialogs {
 public:
  explicit AcceptDialogs(TMainFrm& f) {
    QObject::connect(&timer_, &QTimer::timeout, [&f] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      if (d == f.SetupDlg) {
        (f.SetupDlg->RadioButton1->isChecked() ? f.SetupDlg->RadioButton2 : f.SetupDlg->RadioButton1)
            ->click();
        f.SetupDlg->OkButton->click();
      } else if (auto* offset = dynamic_cast<editor::TOffsetDlg*>(d)) {
        if (offset->CheckBox2->isEnabled() && !offset->CheckBox2->isChecked()) offset->CheckBox2->click();
        offset->accept();
      } else {
        d->accept();
      }
    });
    timer_.start(5);
  }

 private:
  QTimer timer_;
};

// Answers each open dialog with the file of its kind (a sculpt map for a shape, a picture for a
// texture or a background) and cancels each save dialog.
class FileOfItsKind : public platform::IFileDialog {
 public:
  FileOfItsKind(std::string shapeFile, std::string picture)
      : shape_(std::move(shapeFile)), picture_(std::move(picture)) {}
  bool Execute(const platform::TFileDialogRequest& request, platform::TFileDialogResult& result) override {
    if (request.Kind != platform::TFileDialogKind::Open) return false;
    result.FileName = request.Title == "Load Sculped Prim Texture" ? shape_ : picture_;
    result.FilterIndex = 1;
    return true;
  }

 private:
  std::string shape_, picture_;
};

// The files of a folder by name, with their bytes. The moment a COLLADA document was made is no
// part of the shape: its time stamps are masked.
std::map<std::string, std::string> FolderFiles(const fs::path& folder) {
  static const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}");
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().filename().string()] = std::regex_replace(bytes.str(), stamp, "(time)");
  }
  return files;
}

// The formats the save dialog offers (its filter list of "name|pattern" pairs), as the dialog asks.
int SaveFormats(TMainFrm& f, mainfrm_test::ScriptedDialog& dialog) {
  dialog.answers = {{false, "", 1}};
  f.Act("FileSTSave")->Execute();
  const std::string filter = dialog.requests.back().Filter;
  return static_cast<int>((std::count(filter.begin(), filter.end(), '|') + 1) / 2);
}

}  // namespace

// Every command of the window (from its list of actions, the plug-ins' among them) is run with a
// shape (a plane of 33 x 17 points, whose quarter turn changes the texture's size) and a painting
// that are not saved, every question about them answered Cancel, every open dialog answered with a
// file it takes and every other dialog with OK: afterwards the window is open, the painting is as
// it was, and the shape is as it was or held by the undo ring. A command that replaces the work
// without the question fails here by its name.
TEST_F(WorkTest, NoCommandLosesWorkThatIsNotSaved) {
  TMainFrm& f = Open({}, true, fs::path(ZEPHOR_BIN_DIR));
  MakeFiles();
  f.SetFileDialog(std::make_unique<FileOfItsKind>(File("torus.tga").string(), File("blue.png").string()));
  dialog = nullptr;
  std::vector<std::string> names;
  for (const auto& a : f.ActionManager1.Actions()) names.push_back(a->Name());
  int questions = 0;
  platform::SetMessageBoxHandler([&](const platform::TMessageBoxRequest& r) {
    switch (r.Buttons) {
      case platform::TMsgDlgButtons::SaveDiscardCancel:
        ++questions;
        return TModalResult::Cancel;
      case platform::TMsgDlgButtons::YesNo:
        return TModalResult::Yes;
      default:
        return TModalResult::Ok;
    }
  });
  AcceptDialogs accept(f);
  std::set<std::string> asked;
  int run = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    MakeWork(true, true, shape::SCTYPE_PLANE, 17, true);
    const Work before;
    f.ActionManager1.UpdateActions();
    platform::TAction* a = f.Act(name);
    ASSERT_NE(a, nullptr);
    if (!a->Enabled() || !a->Visible()) continue;
    const int questionsBefore = questions;
    ++run;
    a->Execute();
    f.IdleLoop();
    const bool wasAsked = questions > questionsBefore;
    if (wasAsked) asked.insert(name);
    EXPECT_TRUE(f.isVisible()) << "the window closed";
    EXPECT_TRUE(PaintingBytes() == before.painting) << "the painting is lost";
    EXPECT_TRUE(SameShape(*before.shape, CurrentShape) || RingHolds(*f.UndoRing, *before.shape))
        << "the shape is lost";
    if (wasAsked) {
      EXPECT_TRUE(before.Kept()) << "Cancel did not keep everything";
    }
    Reopen();
  }
  platform::SetMessageBoxHandler(nullptr);
  EXPECT_GT(run, 70) << "commands run";
  // The roads that replace the work were run with something to replace, and asked.
  for (const char* road : {"FileNew", "FileSTLoad", "FileExit", "FileSetup", "TextureReset", "TextureLoad",
                           "TextureLoadLast", "ActPlugin0", "EditOffset"})
    EXPECT_TRUE(asked.count(road)) << road << " did not ask";
}

// Each road that replaces the work, and each way the window closes, with a shape and a painting
// that are not saved: Cancel at the first question keeps everything (the window open); Discard at
// each goes on; with nothing unsaved nothing is asked. A road that replaces the texture alone asks
// only for the painting.
TEST_F(WorkTest, EachRoadAsksForTheWorkItReplaces) {
  TMainFrm& f = Open({}, true, fs::path(ZEPHOR_BIN_DIR));
  MakeFiles();
  struct Road {
    const char* name;
    bool replacesShape;
    std::function<void()> run;
  };
  auto command = [&](const char* name, std::string file = {}) {
    return [&f, this, name, file] {
      if (!file.empty()) dialog->answers.push_back({true, File(file).string(), 1});
      f.ActionManager1.UpdateActions();
      ASSERT_TRUE(f.Act(name)->Execute()) << name << " is disabled";
    };
  };
  auto accepted = [](std::function<void()> run) {
    return [run] {
      mainfrm_test::OnNextDialog([](QDialog* d) { d->accept(); });
      run();
    };
  };
  const Road roads[] = {
      {"File > Exit", true, command("FileExit")},
      {"the window's close button", true, [&f] { f.windowHandle()->close(); }},
      {"File > New", true, accepted(command("FileNew"))},
      {"File > Load of a sculpt map", true, command("FileSTLoad", "torus.tga")},
      {"File > Load of an OBJ file", true, command("FileSTLoad", "plane.obj")},
      {"File > Load of an XML file", true, command("FileSTLoad", "plane.xml")},
      {"a drop on the panes", true, [&] { DropFiles(f.Panel5, {File("torus.tga").string()}); }},
      {"Tools > Polyhedron", true, accepted(command("ActPlugin0"))},
      {"Texture > Reset", false, command("TextureReset")},
      {"Texture > Load", false, command("TextureLoad", "blue.png")},
      {"Texture > Load Last", false, command("TextureLoadLast")},
      {"a drop on the view", false, [&] { DropFiles(f.GL3DSceneViewer1, {File("blue.png").string()}); }},
      {"a change of the texture's division in the setup", false,
       [&] {
         mainfrm_test::OnNextDialog([&f](QDialog*) {
           (f.SetupDlg->RadioButton1->isChecked() ? f.SetupDlg->RadioButton2 : f.SetupDlg->RadioButton1)
               ->click();
           f.SetupDlg->OkButton->click();
         });
         command("FileSetup")();
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const std::vector<std::string> all = road.replacesShape
                                             ? std::vector<std::string>{kShapeQuestion, kPaintingQuestion}
                                             : std::vector<std::string>{kPaintingQuestion};
    // Cancel keeps everything.
    MakeWork(true, true);
    const bool division = settings::AppSettings.DividedHorizontal;
    {
      const Work before;
      boxes.shown.clear();
      boxes.answers = {TModalResult::Cancel};
      road.run();
      f.IdleLoop();
      EXPECT_EQ(boxes.shown, std::vector<std::string>{all.front()});
      EXPECT_TRUE(before.Kept());
      EXPECT_TRUE(f.isVisible());
      EXPECT_EQ(settings::AppSettings.DividedHorizontal, division);
      dialog->answers.clear();
    }
    // Discard at each question goes on: the window closes, or the painting is replaced.
    {
      const Work before;
      boxes.shown.clear();
      boxes.answers = {TModalResult::Discard, TModalResult::Discard};
      road.run();
      f.IdleLoop();
      EXPECT_EQ(boxes.shown, all);
      EXPECT_TRUE(!f.isVisible() || before.painting != PaintingBytes()) << "the road did not go on";
      Reopen();
    }
    // Nothing unsaved: nothing asked.
    MakeWork(false, false);
    {
      boxes.shown.clear();
      road.run();
      f.IdleLoop();
      EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
      Reopen();
    }
    settings::AppSettings.DividedHorizontal = division;
    shape::SetGridSize(CurrentShape);
  }
}

// Save runs the save: the shape's first (the save dialog when Save Last would ask for a name), and
// an OBJ save writes the painting too, which is then not asked for; a painting alone is saved by
// Texture > Save. The road goes on only when the save wrote the work: a save dialog cancelled, or a
// save that fails, keeps everything.
TEST_F(WorkTest, SaveRunsTheSaveAndGoesOnOnlyWhenItWroteTheWork) {
  TMainFrm& f = Open();
  MakeFiles();
  // A save dialog cancelled, and a save that cannot write (into a folder that is not there).
  for (const ScriptedAnswer& save :
       {ScriptedAnswer{false, "", 1}, ScriptedAnswer{true, File("none/x").string(), 4}}) {
    SCOPED_TRACE(save.ok ? "File > Exit, a save that fails" : "File > Exit, the save dialog cancelled");
    MakeWork(true, true);
    const Work before;
    boxes.shown.clear();
    boxes.answers = {TModalResult::Save};
    dialog->answers = {save};
    f.Act("FileExit")->Execute();
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.front(), kShapeQuestion);
    EXPECT_EQ(boxes.shown.size(), save.ok ? 2u : 1u);  // the failure's box
    EXPECT_EQ(dialog->requests.back().Title, "Save Sclpted Prims");
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(before.Kept());
  }
  {
    SCOPED_TRACE("File > Exit, the shape saved as OBJ with its texture");
    MakeWork(true, true);
    boxes.shown.clear();
    boxes.answers = {TModalResult::Save};
    dialog->answers = {{true, File("kept").string(), 2}};
    f.Act("FileExit")->Execute();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{kShapeQuestion});
    EXPECT_EQ(dialog->requests.back().Title, "Save Sclpted Prims");
    EXPECT_TRUE(fs::exists(File("kept.obj")));
    EXPECT_FALSE(f.isVisible());
    Reopen();
  }
  {
    SCOPED_TRACE("File > Load, the shape saved again by Save Last, the painting by Texture > Save");
    MakeWork(true, true);
    dialog->answers = {{true, File("again").string(), 4}};
    f.Act("FileSTSave")->Execute();
    ASSERT_FALSE(f.ShapeUnsaved());
    CurrentShape.CP[6][6][1] += 0.125;
    f.AfterCommand();
    const double edited = CurrentShape.CP[6][6][1];
    const size_t asked = dialog->requests.size();
    boxes.shown.clear();
    // Save for the shape, Yes to write over the file it was saved in, Save for the painting.
    boxes.answers = {TModalResult::Save, TModalResult::Yes, TModalResult::Save};
    dialog->answers.push_back({true, File("torus.tga").string(), 1});
    dialog->answers.push_back({true, File("painted.png").string(), 1});
    f.Act("FileSTLoad")->Execute();
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown.front(), kShapeQuestion);
    EXPECT_EQ(boxes.shown.back(), kPaintingQuestion);
    ASSERT_EQ(dialog->requests.size(), asked + 2);
    EXPECT_EQ(dialog->requests[asked].Title, "Load Sculped Prim Texture");
    EXPECT_EQ(dialog->requests[asked + 1].Title, "Save Texture");
    auto back = std::make_unique<shape::TCS>();
    shape::InitShape(*back, shape::SCTYPE_SPHERE, 9, 9);
    ASSERT_TRUE(shape::ReadXmlObject(*back, File("again.xml").string(), false));
    shape::SetGridSize(CurrentShape);
    EXPECT_NEAR(back->CP[6][6][1], edited, 1e-6) << "the edit was not saved";
    EXPECT_TRUE(fs::exists(File("painted.png")));
    EXPECT_EQ(CurrentShape.ScType, shape::SCTYPE_TORUS);
  }
}

// The desktop's log-out, in the program's run: with work not saved the session may end only after
// the question (Cancel keeps the session and the window); a session that lets the program ask no
// one ends without a box; with nothing unsaved nothing is asked.
TEST_F(WorkTest, TheDesktopsLogOutAsksForTheWork) {
  platform::TApplication application;
  struct Told {
    bool end;
    std::vector<std::string> shown;
    bool visible;
  };
  std::vector<Told> told;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    TMainFrm* f = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = dynamic_cast<TMainFrm*>(w); m && m->isVisible()) f = m;
    if (!f) return;
    poll.stop();
    form.reset(f);  // the work helpers reach the window through the fixture
    MakeWork(true, true);
    auto ask = [&](bool mayAsk, std::deque<TModalResult> answers) {
      boxes.shown.clear();
      boxes.answers = std::move(answers);
      const bool end = application.QueryEndSession(mayAsk);
      told.push_back({end, boxes.shown, f->isVisible()});
    };
    ask(true, {TModalResult::Cancel});
    ask(false, {});
    ask(true, {TModalResult::Discard, TModalResult::Discard});
    MakeWork(false, false);
    ask(true, {});
    (void)form.release();  // the run owns the window
    f->close();
  });
  poll.start(10);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(20000);
  editor::TMainFrmOptions options;
  options.PluginFolder = dir_ / "no-plugins";
  EXPECT_EQ(editor::RunMainWindow(std::move(options), application), 0) << "99: the loop did not end";
  QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
  ASSERT_EQ(told.size(), 4u);
  EXPECT_FALSE(told[0].end);
  EXPECT_EQ(told[0].shown, std::vector<std::string>{kShapeQuestion});
  EXPECT_TRUE(told[0].visible);
  EXPECT_TRUE(told[1].end);
  EXPECT_TRUE(told[1].shown.empty());
  EXPECT_TRUE(told[2].end);
  EXPECT_EQ(told[2].shown, (std::vector<std::string>{kShapeQuestion, kPaintingQuestion}));
  EXPECT_TRUE(told[3].end);
  EXPECT_TRUE(told[3].shown.empty());
  EXPECT_FALSE(application.OnQueryEndSession);
}

// The answer given at the log-out stands when the session then ends (the manager's Die, which
// reaches the program as a request to quit the application): the window goes without a question
// and the program's run ends with 0, after Discard and after a log-out that let no one be asked.
// A log-out that the manager gives up is no end: the window's close asks for the work again.
TEST_F(WorkTest, TheAnswerAtTheLogOutStandsAtTheSessionsEnd) {
  const struct {
    const char* what;
    bool mayAsk;
    std::vector<std::string> atLogOut;
    bool dies;  // the session ends; otherwise the window is closed as the user closes it
    std::vector<std::string> atEnd;
  } cases[] = {
      {"Discard at the log-out, then Die", true, {kShapeQuestion, kPaintingQuestion}, true, {}},
      {"a log-out that lets no one be asked, then Die", false, {}, true, {}},
      {"Discard at a log-out given up, then the window's close",
       true,
       {kShapeQuestion, kPaintingQuestion},
       false,
       {kShapeQuestion, kPaintingQuestion}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TApplication application;
    std::vector<std::string> atLogOut, atEnd;
    bool ended = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      TMainFrm* f = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = dynamic_cast<TMainFrm*>(w); m && m->isVisible()) f = m;
      if (!f) return;
      poll.stop();
      form.reset(f);  // the work helpers reach the window through the fixture
      MakeWork(true, true);
      (void)form.release();  // the run owns the window
      boxes.shown.clear();
      boxes.answers = {TModalResult::Discard, TModalResult::Discard};
      ended = application.QueryEndSession(c.mayAsk);
      atLogOut = boxes.shown;
      boxes.shown.clear();
      boxes.answers = {TModalResult::Discard, TModalResult::Discard};
      if (c.dies) {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
      } else {
        f->close();
      }
      atEnd = boxes.shown;
      boxes.answers.clear();
    });
    poll.start(10);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(20000);
    editor::TMainFrmOptions options;
    options.PluginFolder = dir_ / "no-plugins";
    EXPECT_EQ(editor::RunMainWindow(std::move(options), application), 0) << "99: the loop did not end";
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    EXPECT_TRUE(ended) << "the log-out was cancelled";
    EXPECT_EQ(atLogOut, c.atLogOut);
    EXPECT_EQ(atEnd, c.atEnd) << (c.dies ? "at the session's end the question showed again" : "");
  }
}

// A file's name in a menu caption shows as it is: an "&" in it is doubled and takes no letter of
// the menu; the item keeps its own letter, Alt+F, X still reaches File > Exit alone, and Alt+T, O
// reaches Texture > Load Last, which loads the texture it names again.
TEST_F(WorkTest, AnAmpersandInAFileNameIsShownAndTakesNoLetter) {
  TMainFrm& f = Open();
  ASSERT_TRUE(RunTool("convert -size 40x40 xc:'#3366cc' '" + File("t&x.png").string() + "'"));
  dialog->answers.push_back({true, File("a&x").string(), 4});
  f.Act("FileSTSave")->Execute();
  dialog->answers.push_back({true, File("t&x.png").string(), 1});
  f.Act("TextureLoad")->Execute();
  f.ActionManager1.UpdateActions();
  EXPECT_EQ(f.Act("FileStSaveLast")->Caption().toStdString(), "&Save \"a&&x.xml\"");
  EXPECT_EQ(f.Act("TextureLoadLast")->Caption().toStdString(), "L&oad \"t&&x.png\"");
  for (QMenu* menu : {f.FileMenu, f.TextureMenu}) {
    std::map<int, int> letters;
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->isVisible()) {
        const QKeySequence letter = QKeySequence::mnemonic(a->text());
        if (!letter.isEmpty()) ++letters[letter[0].key()];
      }
    SCOPED_TRACE(menu->title().toStdString());
    EXPECT_EQ(letters[Qt::Key_X], menu == f.FileMenu ? 1 : 0) << "items that Alt+X reaches";
  }
  // The keyboard's road to the texture named: from the default texture back to it.
  f.Act("TextureReset")->Execute();
  ASSERT_EQ(f.StatusText(3).toStdString(), "Texture:Initial Data");
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  for (int tries = 0; !QApplication::focusWidget() && tries < 100; ++tries) QTest::qWait(10);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
  for (int tries = 0; !QApplication::activePopupWidget() && tries < 100; ++tries) QTest::qWait(10);
  ASSERT_EQ(QApplication::activePopupWidget(), f.TextureMenu);
  QTest::keyClick(f.TextureMenu, Qt::Key_O);
  for (int tries = 0; f.StatusText(3).startsWith("Texture:Initial") && tries < 100; ++tries) QTest::qWait(10);
  EXPECT_EQ(f.StatusText(3).toStdString(), "Texture:t&x.png") << "Alt+T, O did not load the texture again";
}

// After a COLLADA save with levels of detail, Save Last's caption names the documents the save
// writes (the first and the last), not the name typed, which no save writes; with one document, that
// document. Save Last then writes those files again.
TEST_F(WorkTest, SaveLastNamesTheFilesAColladaSaveWrites) {
  TMainFrm& f = Open();
  for (const bool levels : {true, false}) {
    SCOPED_TRACE(levels ? "levels of detail" : "one document");
    settings::AppSettings.ColladaSaveLod = levels;
    const fs::path place = File(levels ? "levels" : "one");
    fs::create_directories(place);
    dialog->answers.push_back({true, (place / "k").string(), 5});
    mainfrm_test::OnNextDialog([](QDialog* d) { d->accept(); });
    f.Act("FileSTSave")->Execute();
    ASSERT_EQ(settings::AppSettings.ColladaSaveLod, levels);
    f.ActionManager1.UpdateActions();
    const std::string caption = f.Act("FileStSaveLast")->Caption().toStdString();
    EXPECT_EQ(caption, levels ? "&Save \"k-lowest.dae\" ... \"k-high.dae\"" : "&Save \"k.dae\"");
    // Every file the caption names was written.
    for (size_t at = caption.find('"'); at != std::string::npos;
         at = caption.find('"', caption.find('"', at + 1) + 1)) {
      const std::string name = caption.substr(at + 1, caption.find('"', at + 1) - at - 1);
      EXPECT_TRUE(fs::exists(place / name)) << name;
    }
    EXPECT_EQ(fs::exists(place / "k.dae"), !levels);
  }
}

// An undo step to a grid of another size, and a quarter turn of a grid that is not square, change
// the texture's size, which keeps only the pixels both sizes share: the painting is asked for
// first. Cancel keeps the grid and the painting; Discard goes on.
TEST_F(WorkTest, AStepToAGridOfAnotherSizeAsksForThePainting) {
  TMainFrm& f = Open();
  const struct {
    const char* what;
    std::function<void()> run;
    int columns, rows;  // the grid it gives
  } cases[] = {
      {"Edit > Undo", [&] { f.Act("EditUndo")->Execute(); }, 33, 33},
      {"Edit > Offset, a quarter turn",
       [&] {
         mainfrm_test::OnNextDialog([](QDialog* d) {
           auto* offset = dynamic_cast<editor::TOffsetDlg*>(d);
           ASSERT_NE(offset, nullptr);
           offset->CheckBox2->click();
           offset->accept();
         });
         f.Act("EditOffset")->Execute();
       },
       17, 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const TModalResult answer : {TModalResult::Cancel, TModalResult::Discard}) {
      // A square grid in the undo ring before the plane of 33 x 17 that is painted.
      f.NewShape(shape::SCTYPE_PLANE, 33, 33);
      shape::UndoPush(*f.UndoRing, CurrentShape);
      MakeWork(false, true, shape::SCTYPE_PLANE, 17);
      f.ActionManager1.UpdateActions();
      const Work before;
      boxes.shown.clear();
      boxes.answers = {answer};
      c.run();
      EXPECT_EQ(boxes.shown, std::vector<std::string>{kPaintingQuestion});
      if (answer == TModalResult::Cancel) {
        EXPECT_TRUE(before.Kept());
      } else {
        EXPECT_EQ(CurrentShape.CPMaxI, c.columns);
        EXPECT_EQ(CurrentShape.CPMaxJ, c.rows);
      }
    }
  }
}

// Everything a save writes of the shape is work that a road asks for. For every save format of the
// save dialog, the shape is saved through File > Save; then each input of a save is changed in
// turn (each field of the shape record, which the rows must tile so that a field added later
// fails here, and the other values the savers read: the object's size on each axis and the author
// name) and the shape saved again. Where the files of any format come out otherwise, File > Exit
// and File > Load ask about the shape (Cancel keeps it); where no format's files change, nothing is
// asked. Every option the settings store keeps, changed in turn, asks nothing: the options are
// kept in the settings file, not in the shape's.
TEST_F(WorkTest, EveryChangeASaveWritesIsAskedForAtExitAndLoad) {
  TMainFrm& f = Open();
  MakeFiles();
  const int formats = SaveFormats(f, *dialog);
  ASSERT_GE(formats, 5);
  // A small sphere with a lock and a group, as the XML file keeps them.
  f.NewShape(shape::SCTYPE_SPHERE, 9, 9);
  CurrentShape.RP[2][3] = true;
  CurrentShape.GP[4][5] = 3;
  const auto base = std::make_unique<shape::TCS>(CurrentShape);
  int saves = 0;
  // What each format writes of the shape as it is now, and Exit and Load noting it as saved.
  auto saveAll = [&] {
    AcceptDialogs accept(f);  // the COLLADA options
    std::vector<std::map<std::string, std::string>> written;
    for (int format = 1; format <= formats; ++format) {
      const fs::path folder = File("save-" + std::to_string(++saves));
      fs::create_directories(folder);
      dialog->answers = {{true, (folder / "s").string(), format}};
      boxes.shown.clear();
      EXPECT_TRUE(f.Act("FileSTSave")->Execute());
      EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
      written.push_back(FolderFiles(folder));
      EXPECT_FALSE(written.back().empty()) << "format " << format << " wrote nothing";
    }
    return written;
  };
  const auto before = saveAll();
  ASSERT_FALSE(f.ShapeUnsaved());

  using shape::TCS;
  const struct {
    const char* name;
    size_t offset, size;
    std::function<void(TCS&)> change;
  } fields[] = {
      {"ScType", offsetof(TCS, ScType), sizeof(TCS::ScType),
       [](TCS& cs) { cs.ScType = shape::SCTYPE_TORUS; }},
      {"CPMaxI", offsetof(TCS, CPMaxI), sizeof(TCS::CPMaxI), [](TCS& cs) { cs.CPMaxI += 2; }},
      {"CPMaxJ", offsetof(TCS, CPMaxJ), sizeof(TCS::CPMaxJ), [](TCS& cs) { cs.CPMaxJ += 2; }},
      {"Count", offsetof(TCS, Count), sizeof(TCS::Count), [](TCS& cs) { cs.Count += 1; }},
      {"R0", offsetof(TCS, R0), sizeof(TCS::R0), [](TCS& cs) { cs.R0.rp[0] += 0.5; }},
      {"R1", offsetof(TCS, R1), sizeof(TCS::R1), [](TCS& cs) { cs.R1.b7[1] += 0.5; }},
      {"CP", offsetof(TCS, CP), sizeof(TCS::CP), [](TCS& cs) { cs.CP[3][4][2] += 0.25; }},
      {"DP", offsetof(TCS, DP), sizeof(TCS::DP), [](TCS& cs) { cs.DP[3][4][2] += 0.25; }},
      {"SP", offsetof(TCS, SP), sizeof(TCS::SP), [](TCS& cs) { cs.SP[3][4] = !cs.SP[3][4]; }},
      {"RP", offsetof(TCS, RP), sizeof(TCS::RP), [](TCS& cs) { cs.RP[3][4] = !cs.RP[3][4]; }},
      {"GP", offsetof(TCS, GP), sizeof(TCS::GP), [](TCS& cs) { cs.GP[3][4] = 7; }},
  };
  size_t end = 0;
  for (const auto& field : fields) {
    EXPECT_LT(field.offset - end, alignof(double))
        << "the record's bytes " << end << " to " << field.offset << " are a field no row changes";
    end = field.offset + field.size;
  }
  EXPECT_LT(sizeof(TCS) - end, alignof(double)) << "the record's last bytes are a field no row changes";

  struct Input {
    std::string name;
    std::function<void()> change;
  };
  std::vector<Input> inputs;
  for (const auto& field : fields)
    inputs.push_back({std::string("the shape's ") + field.name, [&field] { field.change(CurrentShape); }});
  for (int axis = 0; axis < 3; ++axis)
    inputs.push_back({"the object's size on axis " + std::to_string(axis), [axis] {
                        settings::ObjectSize[axis] = 3.2;
                        settings::NormalizeAxisScales();
                      }});
  inputs.push_back({"the author's name", [] { shape::AuthorName = "someone"; }});

  int asked = 0;
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    input.change();
    const bool unsaved = f.ShapeUnsaved();
    // Exit and Load, answered Cancel, before a save notes the change as saved.
    std::vector<std::string> atExit, atLoad;
    if (unsaved) {
      boxes.answers = {TModalResult::Cancel};
      boxes.shown.clear();
      f.Act("FileExit")->Execute();
      atExit = boxes.shown;
      EXPECT_TRUE(f.isVisible());
      boxes.answers = {TModalResult::Cancel};
      boxes.shown.clear();
      dialog->answers = {{true, File("plane.xml").string(), 1}};
      f.Act("FileSTLoad")->Execute();
      atLoad = boxes.shown;
    }
    const auto after = saveAll();
    std::vector<std::string> changed;
    for (int format = 1; format <= formats; ++format)
      for (const auto& [name, bytes] : after[format - 1]) {
        const auto was = before[format - 1].find(name);
        if (was == before[format - 1].end() || was->second != bytes)
          changed.push_back("format " + std::to_string(format) + " (" + name + ")");
      }
    if (changed.empty()) {
      EXPECT_FALSE(unsaved) << "no save writes anything else, yet the shape counts as not saved";
    } else {
      ++asked;
      EXPECT_TRUE(unsaved) << "a save writes it (" << changed.front() << "), but the shape counts as saved";
      EXPECT_EQ(atExit, std::vector<std::string>{kShapeQuestion})
          << "a save writes it (" << changed.front() << "), but File > Exit does not ask";
      EXPECT_EQ(atLoad, std::vector<std::string>{kShapeQuestion})
          << "a save writes it (" << changed.front() << "), but File > Load does not ask";
    }
    // Back to the shape as it was saved.
    std::memcpy(static_cast<void*>(&CurrentShape), base.get(), sizeof CurrentShape);
    for (double& size : settings::ObjectSize) size = 1.0;
    settings::NormalizeAxisScales();
    shape::AuthorName.clear();
    f.NoteShapeSaved();
  }
  EXPECT_GE(asked, 9) << "inputs whose change a save writes";

  // Every option of the settings store, changed in turn: a whole number in its lowest bit, a
  // number with a fraction by half of it again, a switch turned, a text by a letter.
  const std::string stored = File("options.reg").string();
  settings::SaveAppSettings(false, stored);
  std::ifstream in(stored);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  static const std::regex number("^(\"[^\"]+\"=dword:)([0-9a-fA-F]{8})\r?$"),
      fraction("^(\"[^\"]+\"=hex:)((?:[0-9a-fA-F]{2},){7}[0-9a-fA-F]{2})\r?$"),
      text("^(\"[^\"]+\"=\")(.*)(\"\r?)$");
  const settings::TAppSettings options = settings::AppSettings;
  int changedOptions = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    std::smatch m;
    std::string line = lines[k];
    if (std::regex_match(line, m, number)) {
      char digits[9];
      std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(std::stoul(m[2], nullptr, 16) ^ 1u));
      line = m[1].str() + digits;
    } else if (std::regex_match(line, m, fraction)) {
      uint64_t bits = 0;
      for (int b = 7; b >= 0; --b) bits = (bits << 8) | std::stoul(m[2].str().substr(3 * b, 2), nullptr, 16);
      bits = std::bit_cast<uint64_t>(std::bit_cast<double>(bits) * 1.5);
      line = m[1].str();
      for (int b = 0; b < 8; ++b) {
        char pair[4];
        std::snprintf(pair, sizeof pair, b < 7 ? "%02x," : "%02x",
                      static_cast<unsigned>((bits >> (8 * b)) & 0xFF));
        line += pair;
      }
    } else if (std::regex_match(line, m, text)) {
      const std::string value = m[2].str() == "0" ? "1" : m[2].str() == "1" ? "0" : m[2].str() + "x";
      line = m[1].str() + value + m[3].str();
    } else {
      continue;
    }
    SCOPED_TRACE(lines[k]);
    std::vector<std::string> changedLines = lines;
    changedLines[k] = line;
    const std::string file = File("option-" + std::to_string(k) + ".reg").string();
    std::ofstream out(file, std::ios::binary);
    for (const std::string& l : changedLines) out << l << "\n";
    out.close();
    settings::LoadAppSettings(file);
    if (settings::AppSettings == options) continue;  // a clamp took it back
    ++changedOptions;
    EXPECT_FALSE(f.ShapeUnsaved())
        << "an option changed, kept in the settings file, counts as the shape's work";
    settings::AppSettings = options;
  }
  EXPECT_GE(changedOptions, 45) << "options changed";
}

// The user's road: after an XML save, the X bar under the 3D view moved from 1.0 to 3.2 is work
// that File > Exit and File > Load ask about; Save Last writes the size, and nothing is asked then.
TEST_F(WorkTest, TheObjectsSizeIsAskedForAtExitAndLoad) {
  TMainFrm& f = Open();
  MakeFiles();
  dialog->answers = {{true, File("sized").string(), 4}};
  ASSERT_TRUE(f.Act("FileSTSave")->Execute());
  ASSERT_FALSE(f.ShapeUnsaved());
  ASSERT_EQ(f.TrackBarX->value(), 10);
  f.TrackBarX->setFocus();
  for (int step = 0; step < 22; ++step) QTest::keyClick(f.TrackBarX, Qt::Key_Right);
  ASSERT_EQ(f.TrackBarX->value(), 32);
  ASSERT_EQ(settings::ObjectSize[0], 3.2);
  for (const char* road : {"FileExit", "FileSTLoad"}) {
    SCOPED_TRACE(road);
    boxes.shown.clear();
    boxes.answers = {TModalResult::Cancel};
    dialog->answers = {{true, File("plane.xml").string(), 1}};
    f.Act(road)->Execute();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{kShapeQuestion}) << "the size changed, and nothing asked";
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(settings::ObjectSize[0], 3.2);
  }
  f.ActionManager1.UpdateActions();
  ASSERT_TRUE(f.Act("FileStSaveLast")->Execute());
  std::ifstream in(File("sized.xml"));
  std::stringstream xml;
  xml << in.rdbuf();
  EXPECT_NE(xml.str().find("x=\"3.2\""), std::string::npos) << xml.str().substr(0, 300);
  boxes.shown.clear();
  f.Act("FileExit")->Execute();
  EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
  EXPECT_FALSE(f.isVisible());
}
