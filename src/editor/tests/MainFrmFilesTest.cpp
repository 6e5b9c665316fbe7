// The File, Texture and background commands with a scripted file dialog: what each dialog is
// asked, the choice of reader by extension and filter, the five save formats checked by outside
// tools, the naming rules, the enabling of the commands, the drops, the setup command, and
// that nothing is lost when a file cannot be read or written.
#include <unistd.h>

#include <QCheckBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "editor/dialogs/ColladaDlg.h"
#include "editor/dialogs/SetupDlg.h"
#include "editor/tests/MainFrmTestUtil.h"
#include "shape/ObjFile.h"
#include "shape/PictureFiles.h"
#include "shape/SculptImage.h"
#include "shape/TextureBitmaps.h"
#include "shape/XmlObject.h"
#include "shape/model/uScSelect.h"
#include "shape/tests/PictureTestUtil.h"
#include "shape/tests/ShapeIoTestUtil.h"

using editor::TMainFrm;
using mainfrm_test::DropFiles;
using mainfrm_test::MainFrmTest;
using mainfrm_test::RunTool;
using shape::CurrentShape;

namespace {

namespace fs = std::filesystem;

// A shape file of the type, written by the program's own writers into `file`.
std::string Write(const std::string& file, shape::TScType type, const char* format) {
  auto cs = std::make_unique<shape::TCS>();
  shape::InitShape(*cs, type, 33, 33);
  std::string name = file;
  const std::string f = format;
  if (f == "tga") {
    EXPECT_TRUE(shape::WriteSculptMap(*cs, name));
  }
  if (f == "obj") shape::WriteObjFile(*cs, name, false);
  if (f == "xml") shape::WriteXmlObject(*cs, name);
  shape::SetGridSize(CurrentShape);
  return name;
}

std::string Content(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers the next modal dialog with OK.
void AcceptNextDialog() {
  mainfrm_test::OnNextDialog([](QDialog* d) { d->accept(); });
}

}  // namespace

TEST_F(MainFrmTest, LoadChoosesTheReaderByExtensionAndFilter) {
  TMainFrm& f = Open();
  const std::string obj = Write(File("a.obj").string(), shape::SCTYPE_TORUS, "obj");
  const std::string xml = Write(File("b.xml").string(), shape::SCTYPE_CYLINDER, "xml");
  const std::string tga = Write(File("c.tga").string(), shape::SCTYPE_SPHERE, "tga");
  fs::rename(obj, File("A.Obj"));
  fs::rename(xml, File("B.XmL"));
  struct Case {
    std::string file;
    int filter;
    shape::TScType type;
  };
  const Case cases[] = {{File("A.Obj").string(), 1, shape::SCTYPE_TORUS},
                        {File("B.XmL").string(), 1, shape::SCTYPE_CYLINDER},
                        {tga, 3, shape::SCTYPE_SPHERE},
                        {tga, 9, shape::SCTYPE_TORUS},  // "TGA File as Torus"
                        {tga, 10, shape::SCTYPE_PLANE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + std::to_string(c.filter));
    dialog->answers.push_back({true, c.file, c.filter});
    const int before = Snapshots(*f.UndoRing);
    f.Act("FileSTLoad")->Execute();
    EXPECT_EQ(CurrentShape.ScType, c.type);
    EXPECT_EQ(settings::AppSettings.SclpFile, c.file);
    EXPECT_EQ(f.StatusText(2).toStdString(), "Sculpted Prim:" + shape::ExtractFileName(c.file));
    EXPECT_LE(Snapshots(*f.UndoRing), before + 1);
  }
  // The dialog was asked as the command asks it, starting where the last shape file is.
  const platform::TFileDialogRequest& r = dialog->requests.back();
  EXPECT_EQ(r.Title, "Load Sculped Prim Texture");
  EXPECT_EQ(r.Filter.substr(0, 47), "All File|*.tga;*.bmp;*.jpg;*.png;*.obj;*.xml|BM");
  EXPECT_EQ(fs::path(r.InitialDir), dir_);
  EXPECT_EQ(r.FileName, "c.tga");
  // An OBJ without its MTL gets the default texture.
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MainFrmTest, AnObjWithoutItsMaterialGetsTheDefaultTexture) {
  TMainFrm& f = Open();
  const std::string obj = Write(File("m.obj").string(), shape::SCTYPE_SPHERE, "obj");
  // With its texture present the OBJ brings it along.
  ASSERT_TRUE(f.OpenShapeFile(obj, -1));
  EXPECT_EQ(f.StatusText(3), "Texture:m.png");
  fs::remove(File("m.mtl"));
  ASSERT_TRUE(f.OpenShapeFile(obj, -1));
  EXPECT_EQ(f.StatusText(3), "Texture:Initial Data");
}

TEST_F(MainFrmTest, AFileThatCannotBeReadLeavesEverythingAsItWas) {
  TMainFrm& f = Open();
  f.NewShape(shape::SCTYPE_TORUS, 65, 17);
  shape::UndoPush(*f.UndoRing, CurrentShape);
  settings::AppSettings.SclpFile = "/before.tga";
  const shape::TDbl3D point = CurrentShape.CP[5][5];
  const int snapshots = Snapshots(*f.UndoRing);
  const uint32_t texel = *reinterpret_cast<const uint32_t*>(shape::TextureBitmaps().BaseColor.ScanLine(3));
  std::ofstream(File("bad.tga"), std::ios::binary) << std::string(40, '\x02');
  std::ofstream(File("bad.obj")) << "v 1 2\nf 1 2 3 4 5\n";
  std::ofstream(File("bad.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n truncated";
  std::ofstream(File("bad.xml")) << "<?xml version=\"1.0\"?><DURIM><width>9</wid";
  for (const char* name : {"bad.tga", "bad.obj", "bad.png", "bad.xml"}) {
    SCOPED_TRACE(name);
    boxes.shown.clear();
    f.DropDst2FileDrop({File(name).string()});
    EXPECT_EQ(CurrentShape.ScType, shape::SCTYPE_TORUS);
    EXPECT_EQ(CurrentShape.CPMaxI, 65);
    EXPECT_EQ(CurrentShape.CP[5][5][0], point[0]);
    EXPECT_EQ(f.StatusText(2), "Sculpted Prim:Initial Data");
    EXPECT_EQ(settings::AppSettings.SclpFile, "/before.tga");
    EXPECT_EQ(Snapshots(*f.UndoRing), snapshots);
    EXPECT_EQ(shape::TextureWidth, 64 * 16);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].find(name), std::string::npos);
  }
  // The XML reader's own reason goes into the one warning.
  EXPECT_NE(boxes.shown[0].find("XML Read Error: "), std::string::npos);
  // A texture that fails: a warning, the texture as it was.
  boxes.shown.clear();
  f.DropDst1FileDrop({File("bad.png").string()});
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(shape::TextureBitmaps().BaseColor.ScanLine(3)), texel);
  EXPECT_EQ(f.StatusText(3), "Texture:Initial Data");
}

namespace {

struct UnreadableFile {
  std::string name;
  std::string bytes;
  std::string reason;
};

// Shape files made from the program's own maps (TGA and PNG) and OBJ files, cut or with a byte
// changed, and by hand, each with the reason its box tells (after the file's name, or, for a
// picture of a size no sculpt map has, the sentence that follows the picture's name).
std::vector<UnreadableFile> UnreadableShapeFiles(const std::function<fs::path(const std::string&)>& file) {
  auto bytesOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string tga = bytesOf(Write(file("torus.tga").string(), shape::SCTYPE_TORUS, "tga"));
  const std::string png = bytesOf(Write(file("torus.png").string(), shape::SCTYPE_TORUS, "tga"));
  EXPECT_EQ(png.compare(1, 3, "PNG"), 0);
  std::string crc = png;
  const size_t idat = crc.find("IDAT");
  crc[idat + 24] = static_cast<char>(crc[idat + 24] ^ 0x40);  // inside the data: its check sum fails
  const std::string obj = bytesOf(Write(file("torus.obj").string(), shape::SCTYPE_TORUS, "obj"));
  std::string vertexOnly;
  for (int k = 0; k < 994; ++k) vertexOnly += k == 500 ? "v 1 2\n" : "v 1 2 3\n";
  // A vertex record damaged in the program's own OBJ.
  std::string garbage = obj;
  const size_t vertex = garbage.find("\nv ", garbage.size() / 10) + 1;
  garbage.replace(vertex, garbage.find('\r', vertex) - vertex, "v 0.5 #garbage");
  const std::string xml = bytesOf(Write(file("torus.xml").string(), shape::SCTYPE_TORUS, "xml"));
  const std::string jpg = file("torus.jpg").string();
  EXPECT_TRUE(RunTool("/usr/bin/python3 -c \"from PIL import Image; Image.open('" +
                      file("torus.png").string() + "').convert('RGB').save('" + jpg + "', quality=95)\""));
  const std::string jpeg = bytesOf(jpg);
  return {
      {"cut.tga", tga.substr(0, tga.size() / 2), "The file is cut short."},
      {"cut.png", png.substr(0, png.size() / 2), "The file is cut short."},
      {"header.png", png.substr(0, 20), "The file is cut short."},
      {"crc.png", crc, "A part of it is damaged."},
      // A whole PNG whose header chunk is damaged.
      {"ihdr.png", shape_test::DamagedPngHeader(png, false), "A part of it is damaged."},
      {"depth7.png", shape_test::DamagedPngHeader(png, true), "A part of it is damaged."},
      {"text.tga", "TRUEVISION-XFILE damaged", "It is not a TGA picture."},
      // Read as a sculpt map by its extension, which is no picture's.
      {"notes.txt", "a note", "Its name does not end in a picture's extension."},
      // A header of 65,535 x 65,535 pixels of 24 bits, and a few of them: told by its size.
      {"huge.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\xFF\xFF\xFF\xFF\x18\0", 18) + "pixels",
       "is 65535 x 65535 pixels, which is not the size of a sculpt map.\r\nSculpt maps are (width x "
       "height):\r\n" +
           shape::SculptMapSizesText()},
      {"text.png", "just some text", "It is not a PNG picture."},
      {"cut.jpg", jpeg.substr(0, jpeg.size() * 3 / 4), "The file is cut short."},
      {"text.obj", "just some text\n", "It is not an OBJ file."},
      {"cut.obj", obj.substr(0, obj.size() / 4), "The file is cut short."},
      {"cut90.obj", obj.substr(0, obj.size() * 9 / 10), "The file is cut short."},
      {"garbage.obj", garbage, "A part of it is damaged."},
      {"cut.xml", xml.substr(0, xml.size() / 2), "XML Read Error: The file is cut short."},
      {"huge.obj", "v 0 0 0\nvt 0.001953125 0.25\nf 1/1 1/1 1/1\n", "The shape is too large."},
      {"damaged.obj", vertexOnly, "A part of it is damaged."},
      {"cube.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3 4/3\n",
       "It is not the mesh of a sculpted shape."},
  };
}

// Drops each file on the panes: the shape stays the default one, and one box tells the reason.
void ExpectDropsTellWhy(TMainFrm& f, mainfrm_test::MessageBoxes& boxes,
                        const std::function<fs::path(const std::string&)>& file,
                        const std::vector<UnreadableFile>& cases) {
  for (const UnreadableFile& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file(c.name), std::ios::binary) << c.bytes;
    boxes.shown.clear();
    f.DropDst2FileDrop({file(c.name).string()});
    EXPECT_EQ(f.StatusText(2), "Sculpted Prim:Initial Data");
    ASSERT_EQ(boxes.shown.size(), 1u);
    const bool bySize = c.reason.rfind("is ", 0) == 0;
    EXPECT_EQ(boxes.shown[0], bySize ? "The picture \"" + c.name + "\" " + c.reason
                                     : "The file \"" + c.name + "\" could not be read.\r\n" + c.reason);
  }
}

}  // namespace

// The warning of a shape file that cannot be read tells what the reader found, as the XML
// reader's does, opened the way a drop opens them.
TEST_F(MainFrmTest, AFileThatCannotBeReadIsToldWhy) {
  TMainFrm& f = Open();
  const auto file = [this](const std::string& name) { return File(name); };
  ExpectDropsTellWhy(f, boxes, file, UnreadableShapeFiles(file));
  // A name whose links run in a loop, chosen in the dialogs.
  for (const char* road : {"FileSTLoad", "TextureLoad"}) {
    SCOPED_TRACE(road);
    fs::create_symlink("loop.png", File("loop.png"));
    boxes.shown.clear();
    dialog->answers.push_back({true, File("loop.png").string(), 1});
    f.Act(road)->Execute();
    EXPECT_EQ(boxes.shown,
              std::vector<std::string>{"The file \"loop.png\" could not be read.\r\nIts symbolic "
                                       "links run in a loop."});
    fs::remove(File("loop.png"));
  }
}

// A shape file far larger than any file of its kind can be for the largest grid is refused with
// its reason before it is read, named on the command line as when dropped: zeros, and the start
// of a real file followed by a hole. A file of zeros named as an OBJ or XML file is told not to be
// one by its first bytes. The shape stays as it was.
TEST_F(MainFrmTest, HugeOrForeignShapeFilesAreRefusedBeforeTheyAreRead) {
  const int64_t huge = int64_t{200} << 20;
  const std::string xml = shape_test::SparseFile(File("huge.xml"), huge);
  shape_test::SparseFile(File("huge.obj"), huge);
  shape_test::SparseFile(File("huge.tga"), huge);
  const std::string torus = Write(File("torus.obj").string(), shape::SCTYPE_TORUS, "obj");
  fs::copy_file(torus, File("padded.obj"));
  fs::resize_file(File("padded.obj"), static_cast<uintmax_t>(huge));
  fs::copy_file(Write(File("torus.png").string(), shape::SCTYPE_TORUS, "tga"), File("padded.png"));
  fs::resize_file(File("padded.png"), static_cast<uintmax_t>(huge));
  shape_test::SparseFile(File("zeros.xml"), int64_t{16} << 20);
  shape_test::SparseFile(File("zeros.obj"), int64_t{16} << 20);
  auto box = [](const std::string& name, const std::string& reason) {
    return "The file \"" + name + "\" could not be read.\r\n" + reason;
  };
  // On the command line: the window comes with the box, the default shape in it.
  TMainFrm& f = Open({xml});
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], box("huge.xml", "XML Read Error: The file is too large."));
  EXPECT_EQ(f.StatusText(2), "Sculpted Prim:Initial Data");
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"huge.xml", "XML Read Error: The file is too large."},
      {"huge.obj", "The file is too large."},
      {"huge.tga", "The file is too large."},
      {"padded.obj", "The file is too large."},
      {"padded.png", "The file is too large."},
      {"zeros.xml", "XML Read Error: It is not an XML file."},
      {"zeros.obj", "It is not an OBJ file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.shown.clear();
    const int64_t read = shape_test::BytesReadSoFar();
    f.DropDst2FileDrop({File(c.name).string()});
    EXPECT_LE(shape_test::BytesReadSoFar() - read, 1 << 20);
    EXPECT_EQ(f.StatusText(2), "Sculpted Prim:Initial Data");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], box(c.name, c.reason));
  }
}

// OBJ files as the format defines them, opened the way a drop opens them: the program's own files
// of triangles and of quads with their corners written as relative numbers load the shape the
// files give; with their sixth face naming vertex 99999, which the files lack, both are told to be
// damaged, and the shape stays as it was.
TEST_F(MainFrmTest, RelativeObjCornersLoadAndDamagedFacesAreToldAlike) {
  TMainFrm& f = Open();
  settings::AppSettings.FileOverWrite = true;
  auto wavy = std::make_unique<shape::TCS>();
  shape::InitShape(*wavy, shape::SCTYPE_SPHERE, 17, 9);
  for (int i = 0; i < 17; ++i)
    for (int j = 0; j < 9; ++j) wavy->CP[i][j][0] *= 0.9 + 0.05 * ((i * 7 + j) % 5);
  shape::CopySeams(*wavy, 0);
  for (bool triangles : {true, false}) {
    SCOPED_TRACE(triangles ? "triangles" : "quads");
    std::string name = File(triangles ? "t.obj" : "q.obj").string();
    shape::WriteObjFile(*wavy, name, triangles);
    const std::string text = Content(name);
    std::ofstream(File("relative.obj"), std::ios::binary) << shape_test::WithRelativeCorners(text);
    std::string sixth = text;
    size_t at = 0;
    for (int k = 0; k < 6; ++k) at = sixth.find("\nf ", at) + 1;
    sixth.replace(at + 2, sixth.find('/', at) - at - 2, "99999");
    std::ofstream(File("sixth.obj"), std::ios::binary) << sixth;
    boxes.shown.clear();
    f.DropDst2FileDrop({name});
    ASSERT_TRUE(boxes.shown.empty());
    const auto own = std::make_unique<shape::TCS>(CurrentShape);
    f.DropDst2FileDrop({File("relative.obj").string()});
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(f.StatusText(2), "Sculpted Prim:relative.obj");
    EXPECT_EQ(CurrentShape.ScType, own->ScType);
    int differing = 0;
    for (int i = 0; i < 17; ++i)
      for (int j = 0; j < 9; ++j)
        for (int k = 0; k < 3; ++k) differing += CurrentShape.CP[i][j][k] != own->CP[i][j][k];
    EXPECT_EQ(differing, 0);
    f.DropDst2FileDrop({File("sixth.obj").string()});
    EXPECT_EQ(f.StatusText(2), "Sculpted Prim:relative.obj");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], "The file \"sixth.obj\" could not be read.\r\nA part of it is damaged.");
  }
}

namespace {

struct CommandCase {
  std::string command;  // or the drop target
  std::string name;
  std::string reason;
};

// Pillow's radial gradient of 256 x 256 pixels saved as `file` with the options of its save.
bool SaveRadialGradient(const std::string& file, const std::string& options) {
  return RunTool(
      "/usr/bin/python3 -c \"from PIL import Image; Image.radial_gradient('L').convert('RGB').save('" + file +
      "'" + options + ")\"");
}

// Runs each command on its file through the scripted dialog, or drops the file: one box tells the
// reason, and the texture, the background and the shape stay as they were.
void ExpectCommandsTellWhy(TMainFrm& f, mainfrm_test::MessageBoxes& boxes,
                           mainfrm_test::ScriptedDialog& dialog,
                           const std::function<fs::path(const std::string&)>& file,
                           const std::vector<CommandCase>& cases) {
  const uint32_t texel = *reinterpret_cast<const uint32_t*>(shape::TextureBitmaps().BaseColor.ScanLine(3));
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.command + " " + c.name);
    boxes.shown.clear();
    if (c.command == "drop on the view") {
      DropFiles(f.GL3DSceneViewer1, {file(c.name).string()});
    } else if (c.command == "drop on the panes") {
      // A folder named with its last "/", as some file managers name it.
      std::error_code ec;
      DropFiles(f.Panel5, {file(c.name).string() + (fs::is_directory(file(c.name), ec) ? "/" : "")});
    } else {
      dialog.answers.push_back({true, file(c.name).string(), 1});
      f.Act(c.command)->Execute();
    }
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], "The file \"" + c.name + "\" could not be read.\r\n" + c.reason);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(shape::TextureBitmaps().BaseColor.ScanLine(3)), texel);
    EXPECT_EQ(f.StatusText(3), "Texture:Initial Data");
    EXPECT_EQ(f.StatusText(2), "Sculpted Prim:Initial Data");
    EXPECT_FALSE(f.CurrentShapeEditor->BackgroundLoaded);
  }
}

}  // namespace

// Texture > Load, View > Load Background and the drops give the reasons the shape loads give: a
// JPEG cut short (which the reader would take with its missing part grey), a file of another kind,
// a folder and a loop of symbolic links dropped (also on the panes, as the command line warns of
// them), and a file the user may not read.
TEST_F(MainFrmTest, TextureAndBackgroundLoadsAndDropsTellWhy) {
  TMainFrm& f = Open();
  const std::string jpg = File("photo.jpg").string();
  ASSERT_TRUE(SaveRadialGradient(jpg, ", quality=90"));
  const std::string jpeg = Content(jpg);
  std::ofstream(File("cut.jpg"), std::ios::binary) << jpeg.substr(0, jpeg.size() * 2 / 3);
  std::ofstream(File("text.png"), std::ios::binary) << "just some text";
  fs::create_directories(File("maps"));
  fs::create_symlink("loop.png", File("loop.png"));
  const std::string locked = shape_test::UnreadableFile(File("locked.png"));
  shape_test::NoReadOverride asUser;
  ExpectCommandsTellWhy(f, boxes, *dialog, [this](const std::string& name) { return File(name); },
                        {
                            {"TextureLoad", "cut.jpg", "The file is cut short."},
                            {"TextureLoad", "text.png", "It is not a PNG picture."},
                            {"TextureLoad", "locked.png", "You have no permission to read it."},
                            {"ViewLoadBkground", "cut.jpg", "The file is cut short."},
                            {"ViewLoadBkground", "locked.png", "You have no permission to read it."},
                            {"FileSTLoad", "locked.png", "You have no permission to read it."},
                            {"drop on the view", "maps", "It is a folder, not a file."},
                            {"drop on the panes", "maps", "It is a folder, not a file."},
                            {"drop on the view", "loop.png", "Its symbolic links run in a loop."},
                            {"drop on the panes", "loop.png", "Its symbolic links run in a loop."},
                        });
  // The whole JPEG loads as the texture.
  boxes.shown.clear();
  dialog->answers.push_back({true, jpg, 1});
  f.Act("TextureLoad")->Execute();
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(f.StatusText(3), "Texture:photo.jpg");
}

// The same for a damaged PNG, and an 18-byte Targa whose header claims 40,000 x 40,000 pixels,
// which is larger than the program opens.
TEST_F(MainFrmTest, TextureAndBackgroundLoadsAndDropsTellEveryReadersReason) {
  TMainFrm& f = Open();
  const std::string photo = File("photo.png").string();
  ASSERT_TRUE(SaveRadialGradient(photo, ""));
  std::ofstream(File("ihdr.png"), std::ios::binary) << shape_test::DamagedPngHeader(Content(photo), false);
  std::ofstream(File("claim.tga"), std::ios::binary)
      << std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x40\x9C\x40\x9C\x18\0", 18);
  // The box names the size refused and the limit.
  const std::string tooLarge =
      "The picture is too large: 40000 x 40000 pixels, more than the 178,956,970 this program opens.";
  ExpectCommandsTellWhy(f, boxes, *dialog, [this](const std::string& name) { return File(name); },
                        {
                            {"TextureLoad", "ihdr.png", "A part of it is damaged."},
                            {"ViewLoadBkground", "ihdr.png", "A part of it is damaged."},
                            {"drop on the panes", "ihdr.png", "A part of it is damaged."},
                            {"TextureLoad", "claim.tga", tooLarge},
                            {"ViewLoadBkground", "claim.tga", tooLarge},
                            {"drop on the view", "claim.tga", tooLarge},
                        });
}

TEST_F(MainFrmTest, DropsOfOneFileOpenItAndOfSeveralDoNothing) {
  TMainFrm& f = Open();
  const std::string a = Write(File("a.tga").string(), shape::SCTYPE_TORUS, "tga");
  const std::string b = Write(File("b.tga").string(), shape::SCTYPE_PLANE, "tga");
  f.DropDst2FileDrop({a, b});
  f.DropDst2FileDrop({dir_.string()});
  f.DropDst1FileDrop({a, b});
  EXPECT_EQ(CurrentShape.ScType, shape::SCTYPE_SPHERE);
  EXPECT_EQ(f.StatusText(3), "Texture:Initial Data");
  const int snapshots = Snapshots(*f.UndoRing);
  f.DropDst2FileDrop({b});
  EXPECT_EQ(CurrentShape.ScType, shape::SCTYPE_PLANE);
  EXPECT_EQ(settings::AppSettings.SclpFile, b);
  EXPECT_EQ(Snapshots(*f.UndoRing), snapshots + 1);
  f.DropDst1FileDrop({a});
  EXPECT_EQ(f.StatusText(3), "Texture:a.tga");
  EXPECT_EQ(settings::AppSettings.TxtrFile, a);
}

TEST_F(MainFrmTest, SaveLastAppearsAfterTheFirstSaveAndFilterIndexRoundTrips) {
  settings::TAppSettings values;
  values.SclpFile = File("stored.tga").string();
  values.FilterIndex = 4;
  StoreSettings(values);
  TMainFrm& f = Open();
  f.ActionManager1.UpdateActions();
  EXPECT_FALSE(f.Act("FileStSaveLast")->Visible());
  dialog->answers.push_back({true, File("saved.shape.xml").string(), 4});
  f.Act("FileSTSave")->Execute();
  EXPECT_EQ(dialog->requests.back().FilterIndex, 4);
  EXPECT_EQ(dialog->requests.back().Title, "Save Sclpted Prims");
  EXPECT_EQ(dialog->requests.back().FileName, "stored");
  EXPECT_TRUE(fs::exists(File("saved.shape.xml")));
  EXPECT_EQ(f.LastSaveFilter, 4);
  f.ActionManager1.UpdateActions();
  EXPECT_TRUE(f.Act("FileStSaveLast")->Visible());
  EXPECT_EQ(f.Act("FileStSaveLast")->Caption(), "&Save \"saved.shape.xml\"");
  dialog->answers.push_back({true, File("second").string(), 2});
  f.Act("FileSTSave")->Execute();
  EXPECT_EQ(settings::AppSettings.FilterIndex, 2);
  EXPECT_EQ(settings::AppSettings.SclpFile, File("second.obj").string());
  form.reset();
  settings::AppSettings = settings::TAppSettings();
  settings::LoadAppSettings();
  EXPECT_EQ(settings::AppSettings.FilterIndex, 2);
}

TEST_F(MainFrmTest, TheFiveSaveFormatsAreReadByOutsideTools) {
  TMainFrm& f = Open();
  f.ActionManager1.UpdateActions();
  struct Case {
    int filter;
    const char* name;
    const char* written;
    std::string check;
  };
  const std::string py = "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" +
                         File("m1.tga").string() + "'); im.load(); assert im.size == (128, 128)\"";
  const Case cases[] = {
      {1, "m1", "m1.tga", py},
      {2, "m2", "m2.obj", "assimp info " + File("m2.obj").string()},
      {3, "m3.obj", "m3.obj", "assimp info " + File("m3.obj").string()},
      {4, "m4", "m4.xml", "xmllint --noout " + File("m4.xml").string()},
      // A name of two dots keeps both in the texture's name.
      {5, "m5.v2.dae", "m5.v2-high.dae",
       "xmllint --noout " + File("m5.v2-high.dae").string() + " && assimp info " +
           File("m5.v2-high.dae").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog->answers.push_back({true, File(c.name).string(), c.filter});
    if (c.filter == 5) AcceptNextDialog();  // the COLLADA options
    f.Act("FileSTSave")->Execute();
    ASSERT_TRUE(fs::exists(File(c.written))) << c.written;
    EXPECT_TRUE(RunTool(c.check)) << c.check;
  }
  EXPECT_TRUE(fs::exists(File("m5.v2-tx.png")));
  EXPECT_FALSE(fs::exists(File("m5-tx.png")));
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MainFrmTest, ColladaWithoutOverwriteTakesFreeNamesAndShowsOneNotice) {
  settings::TAppSettings values;
  values.FileOverWrite = false;
  values.ColladaSaveLod = false;
  StoreSettings(values);
  TMainFrm& f = Open();
  EXPECT_FALSE(f.SaveOverwritePrompt());
  std::ofstream(File("my.shape.dae")) << "old";
  std::ofstream(File("my.shape-tx.png")) << "old";
  dialog->answers.push_back({true, File("my.shape.dae").string(), 5});
  AcceptNextDialog();
  f.Act("FileSTSave")->Execute();
  EXPECT_TRUE(fs::exists(File("my.shape_001.dae")));
  EXPECT_TRUE(fs::exists(File("my.shape_001-tx.png")) || fs::exists(File("my.shape-tx_001.png")));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].find("my.shape_001.dae"), std::string::npos);
  EXPECT_EQ(settings::AppSettings.SclpFile, File("my.shape_001.dae").string());
  // The old files are untouched.
  std::ifstream old(File("my.shape.dae"));
  std::string text;
  old >> text;
  EXPECT_EQ(text, "old");
}

TEST_F(MainFrmTest, AWriteThatFailsKeepsTheLastFileName) {
  TMainFrm& f = Open();
  settings::AppSettings.SclpFile = File("kept.tga").string();
  settings::AppSettings.TxtrFile = File("kept.png").string();
  for (int filter : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(filter);
    boxes.shown.clear();
    dialog->answers.push_back({true, File("no-such-folder/x").string(), filter});
    if (filter == 5) AcceptNextDialog();  // the COLLADA options
    f.Act("FileSTSave")->Execute();
    EXPECT_EQ(settings::AppSettings.SclpFile, File("kept.tga").string());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].find("could not be written"), std::string::npos);
  }
  boxes.shown.clear();
  dialog->answers.push_back({true, File("no-such-folder/t").string(), 1});
  f.Act("TextureSave")->Execute();
  EXPECT_EQ(settings::AppSettings.TxtrFile, File("kept.png").string());
  EXPECT_EQ(boxes.shown.size(), 1u);
  // The divided save reports its failure too.
  f.NewShape(shape::SCTYPE_SPHERE, 65, 65);
  f.ActionManager1.UpdateActions();
  boxes.shown.clear();
  dialog->answers.push_back({true, File("no-such-folder/parts.png").string(), 1});
  ASSERT_TRUE(f.Act("TextureDividedSave")->Execute());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].find("could not be written"), std::string::npos);
}

TEST_F(MainFrmTest, TextureCommands) {
  TMainFrm& f = Open();
  f.ActionManager1.UpdateActions();
  EXPECT_FALSE(f.Act("TextureDividedSave")->Enabled());  // 32 x 32 = 1024 cells
  EXPECT_FALSE(f.Act("TextureLoadLast")->Enabled());
  f.NewShape(shape::SCTYPE_SPHERE, 33, 34);
  f.ActionManager1.UpdateActions();
  EXPECT_TRUE(f.Act("TextureDividedSave")->Enabled());
  dialog->answers.push_back({true, File("tex").string(), 1});
  f.Act("TextureSave")->Execute();
  EXPECT_EQ(dialog->requests.back().Title, "Save Texture");
  EXPECT_EQ(settings::AppSettings.TxtrFile, File("tex.png").string());
  f.ActionManager1.UpdateActions();
  EXPECT_TRUE(f.Act("TextureLoadLast")->Enabled());
  EXPECT_EQ(f.Act("TextureLoadLast")->Caption(), "L&oad \"tex.png\"");
  dialog->answers.push_back({true, File("parts.png").string(), 2});
  f.Act("TextureDividedSave")->Execute();
  EXPECT_EQ(dialog->requests.back().Title, "Save Divided TexTures");
  EXPECT_TRUE(fs::exists(File("parts-01.tga")));
  f.Act("TextureLoadLast")->Execute();
  EXPECT_EQ(f.StatusText(3), "Texture:tex.png");
  f.Act("TextureReset")->Execute();
  EXPECT_EQ(f.StatusText(3), "Texture:Initial Data");
  // The background dialog names the editor.
  dialog->answers.push_back({false, "", 1});
  f.Act("ViewLoadBkground")->Execute();
  EXPECT_EQ(dialog->requests.back().Title, "Load DODUDA Background Picture");
  EXPECT_EQ(dialog->requests.back().Filter, "All File|*.jpg;*.png;*.bmp;*.gif;*.psd");
}

// Texture > Reset, Load and Load Last and a drop on the 3D view put another texture in place of
// the painted one, and painting has no undo: when the painting is not saved the user is asked
// first, Cancel keeps it and Discard goes on. A texture as loaded, and painting that Texture > Save
// or an OBJ save wrote as it is, are replaced without a question.
TEST_F(MainFrmTest, TextureCommandsAskBeforeTheyDiscardPainting) {
  TMainFrm& f = Open();
  ASSERT_TRUE(RunTool("convert -size 40x40 xc:'#3366cc' '" + File("blue.png").string() + "'"));
  settings::AppSettings.TxtrFile = File("blue.png").string();
  f.TabControl1->setCurrentIndex(f.TabControl1->count() - 1);
  ASSERT_EQ(f.EditorMode, 6);
  f.IdleLoop();
  const std::string question = "The painting on the texture is not saved.\r\nDo you want to save it?";
  int strokes = 0;
  auto paint = [&] {
    const QPoint c = f.Image1->rect().center() + QPoint(0, 7 * (strokes++ % 5));
    Press(f.Image1, c);
    DragMove(f.Image1, c + QPoint(25, 3));
    Release(f.Image1, c + QPoint(25, 3));
  };
  // Whether the texture shows painting: the painted pair differs from the texture loaded.
  auto painted = [] {
    const shape::TTextureBitmaps& t = shape::TextureBitmaps();
    for (int y = 0; y < t.BaseColor.Height(); ++y)
      for (int x = 0; x < t.BaseColor.Width(); ++x)
        if (t.BaseColor.PixelColor(x, y) != t.LoadedColor.PixelColor(x, y)) return true;
    return false;
  };
  const std::string roads[] = {"TextureReset", "TextureLoad", "TextureLoadLast", "drop on the view"};
  auto run = [&](const std::string& road) {
    if (road == "drop on the view") return DropFiles(f.GL3DSceneViewer1, {File("blue.png").string()});
    if (road == "TextureLoad") dialog->answers.push_back({true, File("blue.png").string(), 1});
    f.Act(road)->Execute();
  };
  for (const std::string& road : roads) {
    SCOPED_TRACE(road);
    f.ShowDefaultTexture();
    paint();
    ASSERT_TRUE(painted());
    boxes.shown.clear();
    boxes.answers = {platform::TModalResult::Cancel};
    run(road);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{question});
    EXPECT_TRUE(painted());
    EXPECT_EQ(f.StatusText(3).toStdString(), "Texture:Initial Data");
    boxes.shown.clear();
    boxes.answers = {platform::TModalResult::Discard};
    run(road);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{question});
    EXPECT_FALSE(painted());
    EXPECT_EQ(f.StatusText(3).toStdString(),
              road == "TextureReset" ? "Texture:Initial Data" : "Texture:blue.png");
    // Nothing painted: nothing to ask.
    boxes.shown.clear();
    run(road);
    EXPECT_TRUE(boxes.shown.empty());
  }
  // Painting a save wrote as it is goes without a question; painting after the save is asked for.
  const struct {
    const char* command;
    int filter;
    const char* name;
  } saves[] = {{"TextureSave", 1, "painted"}, {"FileSTSave", 2, "shape"}};
  for (const auto& save : saves) {
    SCOPED_TRACE(save.command);
    f.ShowDefaultTexture();
    paint();
    dialog->answers.push_back({true, File(save.name).string(), save.filter});
    f.Act(save.command)->Execute();
    boxes.shown.clear();
    f.Act("TextureReset")->Execute();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(painted());
    f.ShowDefaultTexture();
    paint();
    dialog->answers.push_back({true, File(save.name).string(), save.filter});
    f.Act(save.command)->Execute();
    paint();
    boxes.shown.clear();
    boxes.answers = {platform::TModalResult::Cancel};
    f.Act("TextureReset")->Execute();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{question});
  }
}

TEST_F(MainFrmTest, SaveWarnsWhenTheViewLevelIsNotNear) {
  TMainFrm& f = Open();
  settings::AppSettings.ViewLevel = 2;
  dialog->answers.push_back({false, "", 1});
  f.Act("FileSTSave")->Execute();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(
      boxes.shown[0],
      "View Level is not Near.\rPlease set View Level to Near and check the global image of a sculpted Prim "
      "saved.");
  EXPECT_EQ(dialog->requests.size(), 1u);  // saving goes on after it
}

TEST_F(MainFrmTest, SetupAsksForARestartWhenTheTabDisplayChanges) {
  TMainFrm& f = Open();
  ASSERT_FALSE(settings::AppSettings.ThreePanesDisplay);
  auto toggle = [&] {
    QTimer::singleShot(0, [&] {
      f.SetupDlg->CheckBox5->click();
      f.SetupDlg->OkButton->click();
    });
  };
  boxes.answers.push_back(platform::TModalResult::Cancel);
  toggle();
  f.Act("FileSetup")->Execute();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], "A setup of the tab display was updated.\r\nA reboot is required.");
  EXPECT_FALSE(settings::AppSettings.ThreePanesDisplay);
  EXPECT_TRUE(f.isVisible());
  toggle();
  f.Act("FileSetup")->Execute();
  EXPECT_TRUE(settings::AppSettings.ThreePanesDisplay);
  EXPECT_FALSE(f.isVisible());  // OK closes the window; the value is saved at exit
}

// Each save asks one question about the files it will really write, after their extensions are
// forced; No writes none of them.
TEST_F(MainFrmTest, SavesAskOnceAboutEveryFileTheyWouldReplace) {
  settings::TAppSettings values;
  values.ColladaSaveObj2 = true;
  StoreSettings(values);
  TMainFrm& f = Open();
  struct Case {
    const char* command;
    int filter;
    const char* name;
    std::vector<std::string> existing;  // each named in the question
  };
  const Case cases[] = {
      {"TextureSave", 2, "tex", {"tex.tga"}},
      {"FileSTSave", 5, "c.dae", {"c-tx.png", "c-lowest.dae", "c-Collada.mtl", "c-phisics.dae"}},
      {"FileSTSave", 2, "o", {"o.png", "o.mtl"}},
      {"FileSTSave", 1, "m", {"m.tga"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : c.existing) std::ofstream(File(name)) << "old";
    boxes.shown.clear();
    boxes.answers.push_back(platform::TModalResult::No);
    dialog->answers.push_back({true, File(c.name).string(), c.filter});
    if (c.filter == 5 && std::string(c.command) == "FileSTSave") AcceptNextDialog();
    f.Act(c.command)->Execute();
    ASSERT_EQ(boxes.shown.size(), 1u);
    for (const std::string& name : c.existing) {
      EXPECT_NE(boxes.shown[0].find(name + " already exists."), std::string::npos) << name;
      EXPECT_EQ(Content(File(name)), "old") << name;
    }
    EXPECT_NE(boxes.shown[0].find(c.existing.size() == 1 ? "Do you want to replace it?" : "Do you want to replace them?"),
              std::string::npos);
  }
  EXPECT_FALSE(fs::exists(File("c-high.dae")));
  EXPECT_FALSE(fs::exists(File("o.obj")));
  // Yes replaces them, after one question.
  boxes.shown.clear();
  dialog->answers.push_back({true, File("c.dae").string(), 5});
  AcceptNextDialog();
  f.Act("FileSTSave")->Execute();
  EXPECT_EQ(boxes.shown.size(), 1u);
  for (const char* name : {"c-tx.png", "c-lowest.dae", "c-Collada.mtl", "c-phisics.dae", "c-high.dae"})
    EXPECT_NE(Content(File(name)).substr(0, 3), "old") << name;
  EXPECT_EQ(settings::AppSettings.SclpFile, File("c.dae").string());
  // A divided sculpt map asks about its parts.
  f.NewShape(shape::SCTYPE_SPHERE, 65, 65);
  std::ofstream(File("d-02.tga")) << "old";
  boxes.shown.clear();
  boxes.answers.push_back(platform::TModalResult::No);
  dialog->answers.push_back({true, File("d").string(), 1});
  f.Act("FileSTSave")->Execute();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].find("d-02.tga already exists."), std::string::npos);
  EXPECT_FALSE(fs::exists(File("d-01.tga")));
  // So does a divided texture.
  f.ActionManager1.UpdateActions();
  std::ofstream(File("t-02.png")) << "old";
  boxes.shown.clear();
  boxes.answers.push_back(platform::TModalResult::No);
  dialog->answers.push_back({true, File("t.png").string(), 1});
  ASSERT_TRUE(f.Act("TextureDividedSave")->Execute());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].find("t-02.png already exists."), std::string::npos);
  EXPECT_FALSE(fs::exists(File("t-01.png")));
  EXPECT_EQ(Content(File("t-02.png")), "old");
}

TEST_F(MainFrmTest, WithoutOverwriteEveryFileOfTheSaveTakesAFreeNameInOneNotice) {
  settings::TAppSettings values;
  values.FileOverWrite = false;
  values.ColladaSaveObj2 = true;
  StoreSettings(values);
  TMainFrm& f = Open();
  // As after an earlier save of the same name: the companion OBJ and its material are there.
  const char* existing[] = {"c.dae",         "c-tx.png",      "c-lowest.dae",
                            "c-Collada.obj", "c-Collada.mtl", "c-phisics.dae"};
  for (const char* name : existing) std::ofstream(File(name)) << "old";
  dialog->answers.push_back({true, File("c.dae").string(), 5});
  AcceptNextDialog();
  f.Act("FileSTSave")->Execute();
  ASSERT_EQ(boxes.shown.size(), 1u);
  const std::string& notice = boxes.shown[0];
  const char* renamedFiles[] = {"c-tx_001.png", "c-lowest_001.dae", "c-Collada_001.obj", "c-Collada_001.mtl",
                                "c-phisics_001.dae"};
  for (const char* renamed : renamedFiles) {
    EXPECT_NE(notice.find(std::string("\"") + renamed + "\""), std::string::npos) << renamed;
    EXPECT_TRUE(fs::exists(File(renamed))) << renamed;
  }
  // One line each, no file twice.
  EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n') + 1, static_cast<long>(std::size(renamedFiles)))
      << notice;
  // The chosen name itself is not written with levels of detail, so it is not renamed either.
  EXPECT_EQ(notice.find("c_001.dae"), std::string::npos);
  for (const char* name : existing) EXPECT_EQ(Content(File(name)), "old") << name;
  // The documents and the companion OBJ name the texture that was written.
  EXPECT_NE(Content(File("c-high.dae")).find("c-tx_001.png"), std::string::npos);
  EXPECT_NE(Content(File("c-Collada_001.mtl")).find("c-tx_001.png"), std::string::npos);
}

// A save that writes several files and fails part-way says what was written and what was not;
// the last shape file follows the shape file itself.
TEST_F(MainFrmTest, APartlyFailedSaveNamesWhatWasWrittenAndWhatWasNot) {
  settings::TAppSettings values;
  values.ColladaSaveCubePhysics = false;
  StoreSettings(values);
  TMainFrm& f = Open();
  fs::create_directories(File("p-tx.png"));  // the texture cannot be written there
  f.LastSaveFilter = 5;
  boxes.answers.push_back(platform::TModalResult::Yes);
  AcceptNextDialog();
  EXPECT_FALSE(f.SaveShapeFile(File("p.dae").string()));
  ASSERT_EQ(boxes.shown.size(), 2u);  // the question, then the report
  const std::string& report = boxes.shown[1];
  const size_t failed = report.find("could not be written"), written = report.find("were written");
  ASSERT_NE(failed, std::string::npos);
  ASSERT_NE(written, std::string::npos);
  EXPECT_NE(report.find("\"p-tx.png\""), std::string::npos);
  EXPECT_LT(report.find("\"p-tx.png\""), written);
  for (const char* level : {"p-lowest.dae", "p-low.dae", "p-medium.dae", "p-high.dae"}) {
    EXPECT_GT(report.find(std::string("\"") + level + "\""), written) << level;
    EXPECT_TRUE(fs::exists(File(level))) << level;
  }
  EXPECT_EQ(settings::AppSettings.SclpFile, File("p.dae").string());
  // An OBJ whose texture fails: the OBJ is the shape file and is written.
  fs::create_directories(File("q.png"));
  f.LastSaveFilter = 2;
  boxes.shown.clear();
  boxes.answers.push_back(platform::TModalResult::Yes);
  EXPECT_FALSE(f.SaveShapeFile(File("q").string()));
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_NE(boxes.shown[1].find("\"q.obj\""), std::string::npos);
  EXPECT_EQ(settings::AppSettings.SclpFile, File("q.obj").string());
}

// A save that fails names every file it did not write, those holding the shape first, also the
// files it never tried after its first failure, and says why, as loads do.
TEST_F(MainFrmTest, AFailedSaveNamesEveryFileNotWrittenAndWhy) {
  settings::TAppSettings values;
  values.ColladaSaveObj2 = true;
  values.ColladaSaveCubePhysics = true;
  StoreSettings(values);
  TMainFrm& f = Open();
  settings::AppSettings.SclpFile = File("kept.tga").string();
  fs::create_directories(File("closed"));
  fs::permissions(File("closed"), fs::perms::owner_read | fs::perms::owner_exec);
  // The superuser's right to write anywhere is put aside, as for a user.
  shape_test::NoReadOverride asUser;
  const std::string noPermission = "You have no permission to write in its folder.";
  struct Case {
    int filter;
    std::string name;
    const char* report;
  };
  const Case cases[] = {
      {2, "closed/q",
       "These files could not be written:\r\n\"q.obj\"\r\n\"q.png\"\r\n\"q.mtl\"\r\n\"q.png\": "
       "You have no permission to write in its folder."},
      {5, "closed/c.dae",
       "These files could not be written:\r\n\"c-lowest.dae\"\r\n\"c-low.dae\"\r\n\"c-medium.dae\"\r\n"
       "\"c-high.dae\"\r\n\"c-tx.png\"\r\n\"c-Collada.mtl\"\r\n\"c-Collada.obj\"\r\n\"c-phisics.dae\"\r\n"
       "\"c-tx.png\": You have no permission to write in its folder."},
      {4, "closed/x",
       "The file \"x.xml\" could not be written.\r\nYou have no permission to write in its folder."},
      {4, "no-such-folder/x", "The file \"x.xml\" could not be written.\r\nIts folder does not exist."},
      {1, "no-such-folder/m", "The file \"m.tga\" could not be written.\r\nIts folder does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.shown.clear();
    dialog->answers.push_back({true, File(c.name).string(), c.filter});
    if (c.filter == 5) AcceptNextDialog();
    f.Act("FileSTSave")->Execute();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], c.report);
    EXPECT_EQ(settings::AppSettings.SclpFile, File("kept.tga").string());
  }
  EXPECT_TRUE(fs::is_empty(File("closed")));
  // A texture save says why too.
  boxes.shown.clear();
  dialog->answers.push_back({true, File("closed/t").string(), 1});
  f.Act("TextureSave")->Execute();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], "The file \"t.png\" could not be written.\r\n" + noPermission);
  fs::permissions(File("closed"), fs::perms::owner_all);

  // A folder in the way of the material: the question names it as a folder and says that Yes
  // saves the texture only, the OBJ after it is never written, and the report names both, the
  // OBJ first, with the texture that was written.
  fs::create_directories(File("q.mtl"));
  boxes.shown.clear();
  dialog->answers.push_back({true, File("q").string(), 2});
  f.Act("FileSTSave")->Execute();
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0],
            "q.mtl is a folder; it is not replaced.\r\nYes saves only \"q.png\".\r\nDo you want to save it?");
  EXPECT_EQ(boxes.shown[1],
            "These files could not be written:\r\n\"q.obj\"\r\n\"q.mtl\"\r\n\"q.mtl\": It is a folder, not a "
            "file.\r\n"
            "These files were written:\r\n\"q.png\"");
  EXPECT_FALSE(fs::exists(File("q.obj")));
  EXPECT_EQ(settings::AppSettings.SclpFile, File("kept.tga").string());

  // Links that run in a loop in the place of a file: each save road tells why it was not written.
  fs::create_directories(File("loops"));
  for (const char* name : {"m.tga", "x.xml", "o.obj", "t.png"})
    fs::create_symlink(std::string("./") + name, File(std::string("loops/") + name));
  const std::string loop = "Its symbolic links run in a loop.";
  const struct {
    const char* command;
    int filter;
    const char* name;
    std::string report;
  } loops[] = {
      {"FileSTSave", 1, "m", "The file \"m.tga\" could not be written.\r\n" + loop},
      {"FileSTSave", 4, "x", "The file \"x.xml\" could not be written.\r\n" + loop},
      {"FileSTSave", 2, "o",
       "These files could not be written:\r\n\"o.obj\"\r\n\"o.obj\": " + loop +
           "\r\nThese files were written:\r\n\"o.png\"\r\n\"o.mtl\""},
      {"TextureSave", 1, "t", "The file \"t.png\" could not be written.\r\n" + loop},
  };
  for (const auto& c : loops) {
    SCOPED_TRACE(c.name);
    boxes.shown.clear();
    dialog->answers.push_back({true, File(std::string("loops/") + c.name).string(), c.filter});
    f.Act(c.command)->Execute();
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back(), c.report);
  }
}

// A file its owner made read-only is not replaced, whichever of its files a save would replace;
// the box says it is read-only and nothing is written. Without overwriting, a new name is taken.
TEST_F(MainFrmTest, AReadOnlyFileIsNotReplaced) {
  TMainFrm& f = Open();
  settings::AppSettings.SclpFile = File("kept.tga").string();
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const char* name : {"x.xml", "o.mtl", "t.png"}) {
    std::ofstream(File(name)) << "old";
    fs::permissions(File(name), readOnly);
  }
  const struct {
    const char* command;
    int filter;
    const char* name;
    const char* box;
  } cases[] = {
      {"FileSTSave", 4, "x", "The file \"x.xml\" is read-only.\r\nNothing was saved."},
      {"FileSTSave", 2, "o", "The file \"o.mtl\" is read-only.\r\nNothing was saved."},
      {"TextureSave", 1, "t", "The file \"t.png\" is read-only.\r\nNothing was saved."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.shown.clear();
    dialog->answers.push_back({true, File(c.name).string(), c.filter});
    f.Act(c.command)->Execute();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], c.box);
  }
  for (const char* name : {"x.xml", "o.mtl", "t.png"}) {
    EXPECT_EQ(Content(File(name)).substr(0, 16), "old") << name << " was replaced";
    EXPECT_EQ(fs::status(File(name)).permissions() & fs::perms::all, readOnly) << name;
  }
  EXPECT_FALSE(fs::exists(File("o.png")));
  EXPECT_FALSE(fs::exists(File("o.obj")));
  EXPECT_EQ(settings::AppSettings.SclpFile, File("kept.tga").string());
  // Without overwriting the file is kept and the save takes a free name.
  settings::AppSettings.FileOverWrite = false;
  boxes.shown.clear();
  dialog->answers.push_back({true, File("x").string(), 4});
  f.Act("FileSTSave")->Execute();
  EXPECT_EQ(Content(File("x.xml")), "old");
  EXPECT_TRUE(fs::exists(File("x_001.xml")));
}

// Names up to the longest a folder allows are saved in every format and load again; a box that
// names a long file shows the name shortened in its middle, its start, its end and both quotes
// on screen.
TEST_F(MainFrmTest, TheLongestNamesAreSavedAndShownInTheirBoxes) {
  TMainFrm& f = Open();
  const size_t limit = static_cast<size_t>(::pathconf(File("").c_str(), _PC_NAME_MAX));
  ASSERT_GE(limit, 64u);
  struct Case {
    int filter;
    const char* ext;
  };
  const Case cases[] = {{4, ".xml"}, {2, ".obj"}, {1, ".tga"}};
  for (const Case& c : cases) {
    // The longest name the folder takes, for each of the files the format writes.
    const std::string name = std::string(limit - 4, c.ext[1]) + c.ext;
    SCOPED_TRACE(c.ext);
    boxes.shown.clear();
    dialog->answers.push_back({true, File(name).string(), c.filter});
    f.Act("FileSTSave")->Execute();
    EXPECT_TRUE(boxes.shown.empty()) << (boxes.shown.empty() ? "" : boxes.shown[0]);
    EXPECT_EQ(settings::AppSettings.SclpFile, File(name).string());
    ASSERT_TRUE(f.OpenShapeFile(File(name).string(), -1));
  }
  EXPECT_TRUE(fs::exists(File(std::string(limit - 4, 'o') + ".mtl")));

  // The real box, on screen, for a long name that cannot be written.
  const std::string name = std::string(limit / 2, 'a') + std::string(limit - 4 - limit / 2, 'z') + ".xml";
  std::string shown;
  bool fits = false;
  mainfrm_test::OnNextDialog([&](QDialog* d) {
    if (auto* box = qobject_cast<QMessageBox*>(d)) {
      shown = box->text().toStdString();
      for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text() != box->text()) continue;
        const QFontMetrics fm(label->font());
        fits = true;
        for (const QString& word : label->text().split(QRegularExpression("[ \n]")))
          if (fm.horizontalAdvance(word) > label->contentsRect().width()) fits = false;
      }
    }
    d->accept();
  });
  platform::SetMessageBoxHandler(nullptr);
  dialog->answers.push_back({true, File("no-such-folder/" + name).string(), 4});
  f.Act("FileSTSave")->Execute();
  EXPECT_EQ(shown.rfind("The file \"aaaa", 0), 0u) << shown;
  EXPECT_NE(shown.find("zzzz.xml\" could not be written.\nIts folder does not exist."), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("\xE2\x80\xA6"), std::string::npos) << "an ellipsis in the middle: " << shown;
  EXPECT_TRUE(fits) << "every word of the box is as wide as its label at most: " << shown;
}

TEST_F(MainFrmTest, APictureThatIsNoSculptMapIsToldBySize) {
  TMainFrm& f = Open();
  const std::string photo = File("photo.png").string();
  ASSERT_TRUE(RunTool("/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (1000, 700), (9, 99, 199)).save('" +
                      photo + "')\""));
  f.DropDst2FileDrop({photo});
  ASSERT_EQ(boxes.shown.size(), 1u);
  const std::string& text = boxes.shown[0];
  EXPECT_EQ(text.find("could not be read"), std::string::npos);
  EXPECT_NE(text.find("\"photo.png\" is 1000 x 700 pixels, which is not the size of a sculpt map."), std::string::npos);
  for (const char* size : {"64 x 64", "512 x 512", "1024 x 256", "64 x 4096"})
    EXPECT_NE(text.find(size), std::string::npos) << size;
  EXPECT_EQ(f.StatusText(2), "Sculpted Prim:Initial Data");
  // Cut short, it is told by the size its header gives, without being decoded again.
  {
    std::ifstream in(photo, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::ofstream(File("cut-photo.png"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  boxes.shown.clear();
  f.DropDst2FileDrop({File("cut-photo.png").string()});
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].rfind("The picture \"cut-photo.png\" is 1000 x 700 pixels, which is not the size", 0), 0u)
      << boxes.shown[0];
}

// The open dialog the editor shows lists the folder in detail: the Size, Type and Date columns
// are as wide as their longest entries, and the name column takes the rest of the list.
TEST_F(MainFrmTest, TheFileDialogsColumnsFitTheirEntries) {
  TMainFrm& f = Open();
  f.SetFileDialog(platform::CreateQtFileDialog(&f));
  const fs::path folder = File("maps");
  fs::create_directories(folder / "parts");
  // Sizes from bytes to megabytes, and types of several lengths.
  const std::pair<const char*, size_t> files[] = {
      {"round.png", 2990}, {"big.tga", 3 << 20}, {"shape.obj", 299}, {"object.xml", 29990}, {"slim.bmp", 7}};
  for (const auto& [name, size] : files)
    std::ofstream(folder / name, std::ios::binary) << std::string(size, 'x');
  settings::AppSettings.SclpFile = (folder / "round.png").string();
  const int rows = static_cast<int>(std::size(files)) + 1;  // and the folder
  bool loaded = false;
  std::string cut;
  int empty = -1;
  mainfrm_test::OnNextDialog([&](QDialog* d) {
    auto* view = d->findChild<QTreeView*>();
    auto* model = d->findChild<QFileSystemModel*>();
    if (!view || !model) {
      d->reject();
      return;
    }
    QHeaderView* header = view->header();
    const QFontMetrics fm(view->font());
    // The item's text between its margins, as the list draws it.
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    auto longest = [&](int column) {
      int width = 0;
      for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QString text = model->index(row, column, view->rootIndex()).data().toString();
        width = std::max(width, fm.horizontalAdvance(text) + margins);
      }
      return width;
    };
    auto fits = [&] {
      for (int column = 1; column < 4; ++column)
        if (header->sectionSize(column) < longest(column)) return false;
      return true;
    };
    // The folder is read in the background; the columns follow once it is there.
    loaded = QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) == rows; }, 5000);
    (void)QTest::qWaitFor(fits, 2000);
    for (int column = 1; column < 4; ++column)
      if (header->sectionSize(column) < longest(column))
        cut += model->headerData(column, Qt::Horizontal).toString().toStdString() + " " +
               std::to_string(header->sectionSize(column)) + " < " + std::to_string(longest(column)) + "\n";
    empty = view->viewport()->width() - header->length();
    d->reject();
  });
  f.Act("FileSTLoad")->Execute();
  EXPECT_TRUE(loaded);
  EXPECT_EQ(cut, "");
  EXPECT_EQ(empty, 0);
}
