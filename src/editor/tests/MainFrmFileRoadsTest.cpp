// Every road a file takes into the program and out of it, through the real main window: a named
// pipe or a device named in any load (the dialog, the command line, the drops, the material an OBJ
// file names and the texture a material names, the background) is told at once, never waited
// for; an OBJ file's material and texture are read within their bounds; a picture save that runs
// out of disk says so; the question before a save names what Yes writes; and a picture that cannot
// be taken is told on every road with the reason its own load found.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

#include "common/tests/support/AllocationWatch.h"
#include "common/tests/support/WaitedPipe.h"
#include "editor/tests/MainFrmTestUtil.h"
#include "rastova/codecs/PageRows.h"
#include "rastova/io/RastovaIO.h"
#include "shape/ObjFile.h"
#include "shape/SculptCodec.h"
#include "shape/SculptImage.h"
#include "shape/TextureBitmaps.h"
#include "shape/XmlObject.h"
#include "shape/model/uScPrim.h"
#include "shape/tests/PictureTestUtil.h"
#include "shape/tests/ShapeIoTestUtil.h"

namespace {

// The disk of one folder, as full as a test makes it: while armed, writes into files of the
// folder go through until `room` bytes have gone there, then fail with ENOSPC, as on a disk that
// fills part-way through a save.
struct TDiskRoom {
  std::atomic<bool> armed{false};
  std::string folder;  // with its last "/"
  std::atomic<int64_t> room{0};
};
TDiskRoom gDisk;

bool InFullFolder(int fd) {
  char link[PATH_MAX] = {};
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), link, sizeof link - 1);
  return n > 0 && std::string(link, static_cast<size_t>(n)).rfind(gDisk.folder, 0) == 0;
}

}  // namespace

// Every write of this test program passes here, so that a test can fill a folder's disk.
extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  if (gDisk.armed && InFullFolder(fd)) {
    const int64_t room = gDisk.room;
    if (room <= 0) {
      errno = ENOSPC;
      return -1;
    }
    count = std::min<size_t>(count, static_cast<size_t>(room));
    gDisk.room -= static_cast<int64_t>(count);
  }
  return static_cast<ssize_t>(::syscall(SYS_write, fd, buffer, count));
}

using editor::TMainFrm;
using mainfrm_test::DropFiles;
using mainfrm_test::MainFrmTest;
using mainfrm_test::RunTool;
using shape::CurrentShape;

namespace {

namespace fs = std::filesystem;

std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program's own OBJ file of a torus, its "mtllib" record naming `material`.
std::string ObjNaming(const fs::path& dir, const std::string& material) {
  auto cs = std::make_unique<shape::TCS>();
  shape::InitShape(*cs, shape::SCTYPE_TORUS, 17, 9);
  std::string name = (dir / "torus-source.obj").string();
  shape::WriteObjFile(*cs, name, false);
  shape::SetGridSize(CurrentShape);
  std::string text = FileBytes(name);
  const size_t at = text.find("mtllib ");
  text.replace(at + 7, text.find('\r', at) - at - 7, material);
  return text;
}

// The box of a file that could not be read: `what` it is, "file", or what an OBJ file names it
// for ("material", "texture").
std::string ReadBox(const std::string& name, const std::string& reason, const std::string& what = "file") {
  return "The " + what + " \"" + name + "\" could not be read.\r\n" + reason;
}

// Answers the next modal dialog (the COLLADA options) with OK.
void AcceptTheOptions() {
  mainfrm_test::OnNextDialog([](QDialog* d) { d->accept(); });
}

// While it lives, the disk of `folder` has room for `room` more bytes.
class FullDisk {
 public:
  FullDisk(const fs::path& folder, int64_t room) {
    gDisk.folder = fs::canonical(folder).string() + "/";
    gDisk.room = room;
    gDisk.armed = true;
  }
  ~FullDisk() { gDisk.armed = false; }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
};

// The names in a folder that are files (not folders), sorted.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (!e.is_directory()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The files a save question says Yes saves: the quoted names after "Yes saves only".
std::vector<std::string> NamedInTheQuestion(const std::string& question) {
  std::vector<std::string> names;
  const size_t from = question.find("Yes saves only");
  if (from == std::string::npos) return {"(the question names no file Yes saves: " + question + ")"};
  for (size_t at = question.find('"', from); at != std::string::npos; at = question.find('"', at + 1)) {
    const size_t end = question.find('"', at + 1);
    names.push_back(question.substr(at + 1, end - at - 1));
    at = end;
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Named pipes without a writer, and /dev/zero, named in every road a file takes into the program:
// each is told in one box at once, by what it is, and nothing it names is loaded. A load that
// opened a pipe to read would wait for a writer: one stands by to release it, and the pipe tells
// that a reader came.
TEST_F(MainFrmTest, ANamedPipeOrADeviceGetsABoxAtOnceInEveryLoadRoad) {
  std::vector<std::unique_ptr<common::test::TWaitedPipe>> pipes;
  for (const char* name : {"fifo.obj", "fifo.xml", "fifo.tga", "fifo.png", "fifo.mtl"}) {
    pipes.push_back(std::make_unique<common::test::TWaitedPipe>(File(name).string()));
    ASSERT_TRUE(pipes.back()->Made()) << name;
  }
  std::ofstream(File("pipe-mtl.obj"), std::ios::binary) << ObjNaming(dir_, "fifo.mtl");
  std::ofstream(File("zero-mtl.obj"), std::ios::binary) << ObjNaming(dir_, "/dev/zero");
  std::ofstream(File("pipe-tex.obj"), std::ios::binary) << ObjNaming(dir_, "pipe-tex.mtl");
  std::ofstream(File("pipe-tex.mtl"), std::ios::binary) << "newmtl a\r\nmap_Kd fifo.png\r\n";
  std::ofstream(File("zero-tex.obj"), std::ios::binary) << ObjNaming(dir_, "zero-tex.mtl");
  std::ofstream(File("zero-tex.mtl"), std::ios::binary) << "newmtl a\r\nmap_Kd /dev/zero\r\n";
  const std::string pipe = "It is a named pipe, not a file.", device = "It is a device, not a file.";

  // On the command line: the window comes with the box, the default shape in it.
  for (const std::string& argument : {File("fifo.obj").string(), std::string("/dev/zero")}) {
    SCOPED_TRACE("command line " + argument);
    boxes.shown.clear();
    TMainFrm& f = Open({argument});
    const bool isDevice = argument == "/dev/zero";
    EXPECT_EQ(boxes.shown,
              std::vector<std::string>{ReadBox(shape::ExtractFileName(argument), isDevice ? device : pipe)});
    EXPECT_EQ(f.StatusText(2), "Sculpted Prim:Initial Data");
  }
  TMainFrm& f = Open();
  const struct {
    const char* road;  // a command, or a drop target
    std::string name;
    const char* boxed;  // the file the box names
    const std::string& reason;
    bool shapeLoads;  // the OBJ file itself is read; its material or texture is not
    const char* what = "file";  // what the box calls it
  } cases[] = {
      {"FileSTLoad", File("fifo.obj"), "fifo.obj", pipe, false},
      {"FileSTLoad", File("fifo.xml"), "fifo.xml", pipe, false},
      {"FileSTLoad", File("fifo.tga"), "fifo.tga", pipe, false},
      {"FileSTLoad", "/dev/zero", "zero", device, false},
      {"drop on the panes", File("fifo.xml"), "fifo.xml", pipe, false},
      {"drop on the panes", "/dev/zero", "zero", device, false},
      {"TextureLoad", File("fifo.png"), "fifo.png", pipe, false},
      {"TextureLoad", "/dev/zero", "zero", device, false},
      {"drop on the view", File("fifo.png"), "fifo.png", pipe, false},
      {"drop on the view", "/dev/zero", "zero", device, false},
      {"ViewLoadBkground", File("fifo.png"), "fifo.png", pipe, false},
      {"ViewLoadBkground", "/dev/zero", "zero", device, false},
      {"FileSTLoad", File("pipe-mtl.obj"), "fifo.mtl", pipe, true, "material"},
      {"FileSTLoad", File("zero-mtl.obj"), "zero", device, true, "material"},
      {"FileSTLoad", File("pipe-tex.obj"), "fifo.png", pipe, true, "texture"},
      {"FileSTLoad", File("zero-tex.obj"), "zero", device, true, "texture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.road) + " " + c.name);
    f.NewShape(shape::SCTYPE_SPHERE, 33, 33);
    f.SetStatusText(2, "Sculpted Prim:Initial Data");
    f.ShowDefaultTexture();
    boxes.shown.clear();
    const std::string road = c.road;
    if (road == "drop on the view") {
      DropFiles(f.GL3DSceneViewer1, {c.name});
    } else if (road == "drop on the panes") {
      DropFiles(f.Panel5, {c.name});
    } else {
      dialog->answers.push_back({true, c.name, 1});
      f.Act(c.road)->Execute();
    }
    EXPECT_EQ(boxes.shown, std::vector<std::string>{ReadBox(c.boxed, c.reason, c.what)});
    EXPECT_EQ(f.StatusText(3), "Texture:Initial Data");
    EXPECT_EQ(f.StatusText(2).toStdString(), "Sculpted Prim:" + (c.shapeLoads ? shape::ExtractFileName(c.name)
                                                                              : std::string("Initial Data")));
    EXPECT_FALSE(f.CurrentShapeEditor->BackgroundLoaded);
  }
  for (const auto& p : pipes)
    EXPECT_FALSE(p->ReaderCame()) << p->Name() << " was opened to be read, and that open waits for a writer";
}

// The material an OBJ file names is bounded as the OBJ file is, and the texture it names as any
// texture is: a material of 256 MiB (the start of a real one, then a hole) and one of zeros are
// told, as is a texture of 5 GiB; the shape loads with the default texture, after little is read.
// A material that is not there is no fault of the OBJ file, and is passed over.
TEST_F(MainFrmTest, AnObjFilesMaterialAndTextureAreReadWithinTheirBounds) {
  TMainFrm& f = Open();
  std::ofstream(File("huge.mtl"), std::ios::binary) << "newmtl a\r\nmap_Kd huge.png\r\n";
  fs::resize_file(File("huge.mtl"), uintmax_t{256} << 20);
  shape_test::SparseFile(File("zeros.mtl"), 4096);
  std::ofstream(File("big.mtl"), std::ios::binary) << "newmtl a\r\nmap_Kd big.png\r\n";
  shape_test::SparseFile(File("big.png"), int64_t{5} << 30);
  const struct {
    const char* obj;
    const char* material;
    std::string box;  // "" for none
  } cases[] = {
      {"huge.obj", "huge.mtl", ReadBox("huge.mtl", "The file is too large.", "material")},
      {"zeros.obj", "zeros.mtl", ReadBox("zeros.mtl", "It is not an MTL file.", "material")},
      {"big.obj", "big.mtl", ReadBox("big.png", "The file is too large.", "texture")},
      {"none.obj", "none.mtl", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.obj);
    std::ofstream(File(c.obj), std::ios::binary) << ObjNaming(dir_, c.material);
    boxes.shown.clear();
    const int64_t read = shape_test::BytesReadSoFar();
    f.DropDst2FileDrop({File(c.obj).string()});
    EXPECT_LE(shape_test::BytesReadSoFar() - read, 4 << 20);
    EXPECT_EQ(f.StatusText(2).toStdString(), std::string("Sculpted Prim:") + c.obj);
    EXPECT_EQ(f.StatusText(3), "Texture:Initial Data");
    EXPECT_EQ(boxes.shown, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
  }
}

// A picture save that runs out of disk part-way says the disk is full, from the error its own
// write met (the disk has room again once the save has taken its temporary file away): the
// texture, a sculpt map and the OBJ file's texture, after which the OBJ save stops. Nothing is
// left of the save, and a file it would have replaced keeps its contents.
TEST_F(MainFrmTest, APictureSaveThatRunsOutOfDiskSaysTheDiskIsFull) {
  TMainFrm& f = Open();
  fs::create_directories(File("disk"));
  std::ofstream(File("disk/t.tga")) << "old";
  const struct {
    const char* command;
    int filter;
    const char* name;
    std::string box;
  } cases[] = {
      {"TextureSave", 2, "t.tga", "The file \"t.tga\" could not be written.\r\nThe disk is full."},
      {"TextureSave", 1, "t.png", "The file \"t.png\" could not be written.\r\nThe disk is full."},
      {"FileSTSave", 1, "m", "The file \"m.tga\" could not be written.\r\nThe disk is full."},
      {"FileSTSave", 2, "q",
       "These files could not be written:\r\n\"q.obj\"\r\n\"q.png\"\r\n\"q.mtl\"\r\n\"q.png\": The disk is "
       "full."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.shown.clear();
    dialog->answers.push_back({true, File(std::string("disk/") + c.name).string(), c.filter});
    {
      FullDisk full(File("disk"), 2048);
      f.Act(c.command)->Execute();
    }
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back(), c.box);
    EXPECT_EQ(FilesIn(File("disk")), std::vector<std::string>{"t.tga"});
    EXPECT_EQ(FileBytes(File("disk/t.tga")), "old");
  }
}

// The question before a save names the files Yes writes, and Yes writes those: with a folder in
// the place of each file of an OBJ save and of a COLLADA save with its companions, the files
// named are the files then found.
TEST_F(MainFrmTest, TheQuestionBeforeASaveNamesWhatYesWrites) {
  settings::TAppSettings values;
  values.ColladaSaveObj2 = true;
  values.ColladaSaveCubePhysics = true;
  StoreSettings(values);
  TMainFrm& f = Open();
  const struct {
    int filter;
    const char* name;
    std::vector<std::string> files;
  } saves[] = {
      {2, "o", {"o.png", "o.mtl", "o.obj"}},
      {5,
       "c.dae",
       {"c-tx.png", "c-lowest.dae", "c-low.dae", "c-medium.dae", "c-high.dae", "c-Collada.mtl",
        "c-Collada.obj", "c-phisics.dae"}},
  };
  int folder = 0;
  for (const auto& save : saves)
    for (const std::string& inTheWay : save.files) {
      SCOPED_TRACE(inTheWay);
      const fs::path place = File("q" + std::to_string(++folder));
      fs::create_directories(place / inTheWay);
      boxes.shown.clear();
      dialog->answers.push_back({true, (place / save.name).string(), save.filter});
      if (save.filter == 5) AcceptTheOptions();
      f.Act("FileSTSave")->Execute();
      const std::vector<std::string> written = FilesIn(place);
      if (written.empty()) {
        // Nothing to ask about: the save tells why it wrote nothing.
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_NE(boxes.shown[0].find("It is a folder, not a file."), std::string::npos) << boxes.shown[0];
        continue;
      }
      ASSERT_EQ(boxes.shown.size(), 2u);  // the question, then the report
      EXPECT_EQ(boxes.shown[0].rfind(inTheWay + " is a folder; it is not replaced.\r\n", 0), 0u)
          << boxes.shown[0];
      EXPECT_EQ(NamedInTheQuestion(boxes.shown[0]), written) << boxes.shown[0];
    }
}

namespace {

// What assimp reads of a file: the texture references it lists ("Texture Refs"), in order; a
// first entry "(...)" when it does not read the file.
std::vector<std::string> AssimpTextureRefs(const fs::path& file) {
  const std::string command = "assimp info '" + file.string() + "' 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return {"(assimp cannot be run)"};
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  if (::pclose(out) != 0) return {"(assimp does not read it: " + text + ")"};
  std::vector<std::string> refs;
  std::istringstream lines(text);
  bool inRefs = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Texture Refs:", 0) == 0) {
      inRefs = true;
    } else if (inRefs) {
      const size_t open = line.find('\''), close = line.rfind('\'');
      if (open == std::string::npos || close == open) break;
      refs.push_back(line.substr(open + 1, close - open - 1));
    }
  }
  return refs;
}

// Whether assimp finds the one texture `file` names as `texture`: the reference it reads, taken in
// the file's folder, is that file.
::testing::AssertionResult AssimpFindsTheTexture(const fs::path& file, const fs::path& texture) {
  const std::vector<std::string> refs = AssimpTextureRefs(file);
  std::error_code ec;
  if (refs.size() == 1 && fs::equivalent(file.parent_path() / refs[0], texture, ec))
    return ::testing::AssertionSuccess();
  std::string read;
  for (const std::string& ref : refs) read += " '" + ref + "'";
  return ::testing::AssertionFailure() << "assimp reads" << (read.empty() ? " no texture" : read) << " in "
                                       << file.filename() << ", not " << texture.filename();
}

// The texture's colour at its centre, as red, green and blue.
std::array<int, 3> TextureCentre() {
  const platform::TBitmap& color = shape::TextureBitmaps().BaseColor;
  const platform::TColor c = color.PixelColor(color.Width() / 2, color.Height() / 2);
  return {platform::GetRValue(c), platform::GetGValue(c), platform::GetBValue(c)};
}

}  // namespace

// The program's own files round-trip whatever the name a user gives them: an OBJ file saved
// under a name with blanks (also leading ones), commas, "#", "%", non-ASCII letters, or that
// begins with a double quote or a "-", opens again with its texture, and assimp reads its
// material and texture; saved again under its name, it keeps that texture. A COLLADA save refers
// to its texture so that assimp, which decodes the reference, finds it, and so does its
// companion OBJ file.
TEST_F(MainFrmTest, TheProgramsOwnFilesRoundTripWhateverTheirName) {
  settings::TAppSettings values;
  values.ColladaSaveObj2 = true;
  StoreSettings(values);
  TMainFrm& f = Open();
  // A flat colour, which resampling keeps exactly, far from the default texture's.
  ASSERT_TRUE(RunTool("convert -size 40x40 xc:'#3366cc' '" + File("blue.png").string() + "'"));
  const std::array<int, 3> blue = {0x33, 0x66, 0xcc};
  auto loadBlue = [&] {
    dialog->answers.push_back({true, File("blue.png").string(), 1});
    f.Act("TextureLoad")->Execute();
    ASSERT_EQ(TextureCentre(), blue);
  };
  // Opens the OBJ file as the user does, from the default texture: the texture it came with.
  auto openedTexture = [&](const std::string& name) {
    f.Act("TextureReset")->Execute();
    EXPECT_NE(TextureCentre(), blue);
    dialog->answers.push_back({true, File(name + ".obj").string(), 1});
    f.Act("FileSTLoad")->Execute();
    EXPECT_EQ(f.StatusText(2).toStdString(), "Sculpted Prim:" + name + ".obj");
    return f.StatusText(3).toStdString() +
           (TextureCentre() == blue ? ", the saved colour" : ", another colour");
  };
  const std::string strange = "a#b p%20q 100% \xC3\xA9t\xC3\xA9 \xE6\x97\xA5";
  const struct {
    std::string name;
    int filter;  // 2: triangles, 3: quads
  } cases[] = {{"my shape", 2}, {"c,d", 3}, {strange, 2}, {" lead", 3},
               {"  two", 2},    {"\"q", 2}, {"-dash", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loadBlue();
    boxes.shown.clear();
    dialog->answers.push_back({true, File(c.name).string(), c.filter});
    f.Act("FileSTSave")->Execute();
    EXPECT_TRUE(AssimpFindsTheTexture(File(c.name + ".obj"), File(c.name + ".png")));
    EXPECT_EQ(openedTexture(c.name), "Texture:" + c.name + ".png, the saved colour");
    EXPECT_TRUE(boxes.shown.empty());
  }
  // Saved again under its name (the question answered Yes), the file keeps its texture.
  dialog->answers.push_back({true, File("c,d").string(), 2});
  f.Act("FileSTSave")->Execute();
  EXPECT_EQ(boxes.shown.size(), 1u);  // the question
  EXPECT_EQ(openedTexture("c,d"), "Texture:c,d.png, the saved colour");

  // COLLADA: the documents and the companion OBJ's material name the texture as it is called.
  for (const std::string& name :
       {std::string("my shape"), std::string("c,d"), strange, std::string(" lead"), std::string("-dash")}) {
    SCOPED_TRACE(name);
    dialog->answers.push_back({true, File(name + ".dae").string(), 5});
    AcceptTheOptions();
    f.Act("FileSTSave")->Execute();
    ASSERT_TRUE(fs::exists(File(name + "-tx.png")));
    EXPECT_EQ(AssimpTextureRefs(File(name + "-high.dae")), std::vector<std::string>{name + "-tx.png"});
    EXPECT_EQ(shape::ReadMtlTexturePath(File(name + "-Collada.mtl").string()),
              File(name + "-tx.png").string());
    auto cs = std::make_unique<shape::TCS>();
    std::string material;
    EXPECT_EQ(shape::ReadObjFile(*cs, File(name + "-Collada.obj").string(), material, -1), 0);
    EXPECT_EQ(material, File(name + "-Collada.mtl").string());
    EXPECT_TRUE(AssimpFindsTheTexture(File(name + "-Collada.obj"), File(name + "-tx.png")));
  }
}

// A texture an OBJ file's material names that is no picture, or a picture cut short, is told as
// the texture, with the reason, as Texture > Load tells it; the shape is read, with the default
// texture.
TEST_F(MainFrmTest, ATextureAnObjNamesThatCannotBeReadIsToldAsTheTexture) {
  TMainFrm& f = Open();
  ASSERT_TRUE(RunTool("convert -size 40x40 -seed 3 plasma: '" + File("whole.gif").string() + "'"));
  const std::string gif = FileBytes(File("whole.gif"));
  std::ofstream(File("cut.gif"), std::ios::binary) << gif.substr(0, gif.size() / 2);
  const struct {
    const char* texture;
    std::string reason;
  } cases[] = {
      {"t_obj.obj", "Its name does not end in a picture's extension."},
      {"cut.gif", "The file is cut short."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texture);
    std::ofstream(File("t_obj.obj"), std::ios::binary) << ObjNaming(dir_, "t_obj.mtl");
    std::ofstream(File("t_obj.mtl"), std::ios::binary) << "newmtl a\r\nmap_Kd " << c.texture << "\r\n";
    boxes.shown.clear();
    dialog->answers.push_back({true, File("t_obj.obj").string(), 1});
    f.Act("FileSTLoad")->Execute();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{ReadBox(c.texture, c.reason, "texture")});
    EXPECT_EQ(f.StatusText(2), "Sculpted Prim:t_obj.obj");
    EXPECT_EQ(f.StatusText(3), "Texture:Initial Data");
    // Loaded as a texture, the same file is told with the same reason.
    boxes.shown.clear();
    dialog->answers.push_back({true, File(c.texture).string(), 1});
    f.Act("TextureLoad")->Execute();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{ReadBox(c.texture, c.reason)});
  }
}

namespace {

// The file's identity on the disk: a save puts a new file in the place of the one it replaces.
ino_t FileId(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A sculpt map, an OBJ or an XML file of a torus, by the program's own writers (a PNG map made
// from the Targa one by ImageMagick).
void WriteShapeFile(const fs::path& file) {
  auto cs = std::make_unique<shape::TCS>();
  shape::InitShape(*cs, shape::SCTYPE_TORUS, 33, 33);
  const std::string ext = file.extension().string();
  std::string name = ext == ".png" ? shape::ChangeFileExt(file.string(), ".tga") : file.string();
  if (ext == ".obj") shape::WriteObjFile(*cs, name, false);
  if (ext == ".xml") shape::WriteXmlObject(*cs, name);
  if (ext == ".tga" || ext == ".png") {
    EXPECT_TRUE(shape::WriteSculptMap(*cs, name));
  }
  if (ext == ".png") {
    EXPECT_TRUE(RunTool("convert '" + name + "' '" + file.string() + "'"));
    fs::remove(name);
  }
  shape::SetGridSize(CurrentShape);
}

// Ctrl+S as the user presses it: after the idle pass that updates the commands, to the main
// window once it is active again after any dialog.
void PressCtrlS(TMainFrm& f) {
  f.IdleLoop();
  f.activateWindow();
  for (int tries = 0; QApplication::activeWindow() != &f && tries < 300; ++tries) QTest::qWait(10);
  ASSERT_EQ(QApplication::activeWindow(), &f);
  QTest::keyClick(&f, Qt::Key_S, Qt::ControlModifier);
}

}  // namespace

// Save Last does what its caption says: after a save in each of the five formats, a shape file of
// each kind the program loads is loaded; when it is of the last save's kind the caption names it
// and Ctrl+S writes it again, under its name, without a dialog; otherwise the caption asks for a
// name ("Save Last...") and Ctrl+S opens the save dialog, in the last save's format, and writes
// nothing of itself: the file the shape came from is not touched.
TEST_F(MainFrmTest, SaveLastWritesWhatItsCaptionNames) {
  TMainFrm& f = Open();
  const char* const kinds[] = {"b.tga", "b.png", "b.obj", "b.xml"};
  const char* const formatExt[] = {".tga", ".obj", ".obj", ".xml", ".dae"};
  int folder = 0;
  for (int filter = 1; filter <= 5; ++filter)
    for (const char* loaded : kinds) {
      const std::string trace = "last save in format " + std::to_string(filter) + ", then " + loaded;
      SCOPED_TRACE(trace);
      const fs::path place = File("last" + std::to_string(++folder));
      fs::create_directories(place);
      dialog->answers.push_back({true, (place / "first").string(), filter});
      if (filter == 5) AcceptTheOptions();
      f.Act("FileSTSave")->Execute();
      ASSERT_EQ(f.LastSaveFilter, filter);
      WriteShapeFile(place / loaded);
      dialog->answers.push_back({true, (place / loaded).string(), 1});
      f.Act("FileSTLoad")->Execute();
      ASSERT_EQ(f.StatusText(2).toStdString(), std::string("Sculpted Prim:") + loaded)
          << (boxes.shown.empty() ? "" : boxes.shown.back());
      f.ActionManager1.UpdateActions();
      const bool sameKind = fs::path(loaded).extension() == formatExt[filter - 1];
      EXPECT_EQ(f.Act("FileStSaveLast")->Caption().toStdString(),
                sameKind ? "&Save \"" + std::string(loaded) + "\"" : std::string("&Save Last..."));

      const ino_t before = FileId(place / loaded);
      const std::string bytes = FileBytes(place / loaded);
      const std::vector<std::string> files = FilesIn(place);
      const size_t asked = dialog->requests.size();
      boxes.shown.clear();
      boxes.answers.push_back(platform::TModalResult::Yes);  // the question before a save
      PressCtrlS(f);
      if (sameKind) {
        EXPECT_EQ(dialog->requests.size(), asked) << "a dialog was opened";
        EXPECT_NE(FileId(place / loaded), before) << loaded << " was not saved again";
        EXPECT_EQ(FilesIn(place), files);
      } else {
        ASSERT_EQ(dialog->requests.size(), asked + 1) << "no dialog was opened";
        EXPECT_EQ(dialog->requests.back().Title, "Save Sclpted Prims");
        EXPECT_EQ(dialog->requests.back().FilterIndex, filter);
        EXPECT_EQ(dialog->requests.back().FileName, "b");
        EXPECT_EQ(FileId(place / loaded), before);
        EXPECT_EQ(FileBytes(place / loaded), bytes);
        EXPECT_EQ(FilesIn(place), files);
      }
    }
}

// A file a save writes beside the shape (an OBJ's texture or material, a COLLADA save's texture,
// its companion OBJ and material and its physics box, the text list of a divided sculpt map) that
// is the last shape file loaded or saved is named as that in the question before it is replaced,
// and No keeps it; without "File OverWrite" it is never replaced. First as found by a user: a
// sculpt map saved as Targa, an OBJ save, then the sculpt map "b.png" loaded and Ctrl+S.
TEST_F(MainFrmTest, ACompanionThatIsTheLastShapeFileIsNamedBeforeItIsReplaced) {
  settings::TAppSettings values;
  values.ColladaSaveObj2 = true;
  values.ColladaSaveCubePhysics = true;
  values.OutputTextForKelpo = true;
  StoreSettings(values);
  TMainFrm& f = Open();
  const std::string note =
      " already exists. It holds the shape last loaded or saved: Yes puts another file "
      "of this save in its place, not the shape.\r\n";
  {
    SCOPED_TRACE("as found");
    dialog->answers.push_back({true, File("map").string(), 1});
    f.Act("FileSTSave")->Execute();
    dialog->answers.push_back({true, File("a.obj").string(), 3});
    f.Act("FileSTSave")->Execute();
    WriteShapeFile(File("b.png"));
    dialog->answers.push_back({true, File("b.png").string(), 1});
    f.Act("FileSTLoad")->Execute();
    const std::string map = FileBytes(File("b.png"));
    boxes.shown.clear();
    boxes.answers.push_back(platform::TModalResult::No);
    dialog->answers.push_back({true, File("b").string(), 3});  // the name the dialog offers
    PressCtrlS(f);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].find("b.png" + note), std::string::npos) << boxes.shown[0];
    EXPECT_EQ(FileBytes(File("b.png")), map);
    EXPECT_FALSE(fs::exists(File("b.obj")));
  }
  // Every companion of every format, from the save's own plan; a grid of more than 1024 cells
  // divides the sculpt map, which then has its text list.
  int companions = 0, folder = 0;
  for (const bool overwrite : {true, false})
    for (int filter = 1; filter <= 5; ++filter) {
      f.NewShape(shape::SCTYPE_SPHERE, filter == 1 ? 65 : 33, filter == 1 ? 65 : 33);
      const fs::path place = File("companions" + std::to_string(++folder));
      fs::create_directories(place);
      const TMainFrm::TShapeSavePlan plan = f.PlanShapeSave(filter, (place / "b").string());
      for (const shape::TPlannedFile& file : plan.Files) {
        if (std::find(plan.ShapeFiles.begin(), plan.ShapeFiles.end(), file.Name) != plan.ShapeFiles.end())
          continue;
        SCOPED_TRACE(file.Name + (overwrite ? "" : " without File OverWrite"));
        ++companions;
        std::ofstream(file.Name, std::ios::binary) << "the user's shape";
        settings::AppSettings.FileOverWrite = overwrite;
        settings::AppSettings.SclpFile = file.Name;
        boxes.shown.clear();
        if (overwrite) boxes.answers.push_back(platform::TModalResult::No);
        dialog->answers.push_back({true, (place / "b").string(), filter});
        if (filter == 5) AcceptTheOptions();
        f.Act("FileSTSave")->Execute();
        EXPECT_EQ(FileBytes(file.Name), "the user's shape");
        if (overwrite) {
          ASSERT_FALSE(boxes.shown.empty());
          EXPECT_NE(boxes.shown[0].find(shape::ExtractFileName(file.Name) + note), std::string::npos)
              << boxes.shown[0];
        }
        for (const auto& e : fs::directory_iterator(place))
          if (e.path() != file.Name) fs::remove_all(e.path());
        fs::remove(file.Name);
      }
    }
  settings::AppSettings.FileOverWrite = true;
  EXPECT_EQ(companions, 2 * (1 + 2 + 2 + 0 + 4));
}

namespace {

// What a road of the window told of a picture file: its one box (or what the boxes were), the
// largest block of memory asked for, the pixels the readers decoded and the picture loads the I/O
// components ran meanwhile.
struct RoadTold {
  std::string road;
  std::string box;
  size_t largest = 0;
  int64_t pixels = 0;
  int64_t loads = 0;
};

}  // namespace

// Every road of the window that takes a picture, with the picture file `name` (in the test's
// folder): Texture > Load, View > Load Background (the six-sided editor's, which comes first), a
// drop on the 3D view, the texture an OBJ file's material names, and a drop on the panes, which
// opens it as a sculpt map.
class PictureRoadsTest : public MainFrmTest {
 protected:
  std::vector<RoadTold> EveryPictureRoad(TMainFrm& f, const std::string& name) {
    std::ofstream(File("road.obj"), std::ios::binary) << ObjNaming(dir_, "road.mtl");
    std::ofstream(File("road.mtl"), std::ios::binary) << "newmtl a\r\nmap_Kd " << name << "\r\n";
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"TextureLoad", [&] { Command(f, "TextureLoad", name); }},
        {"ViewLoadBkground", [&] { Command(f, "ViewLoadBkground", name); }},
        {"drop on the view", [&] { DropFiles(f.GL3DSceneViewer1, {File(name).string()}); }},
        {"texture of an OBJ", [&] { Command(f, "FileSTLoad", "road.obj"); }},
        {"drop on the panes", [&] { DropFiles(f.Panel5, {File(name).string()}); }},
    };
    std::vector<RoadTold> told;
    for (const auto& [road, run] : roads) {
      boxes.shown.clear();
      // The loads alone: a road that replaces the shape also saves it into memory, to tell whether
      // it changed (TMainFrm::ShapeDigest).
      const int64_t given = rv::codecs::testing::PixelsGiven, loads = rv::testing::LoadsStarted;
      RoadTold t;
      t.road = road;
      t.largest = test_support::LargestAllocationDuring(run);
      t.pixels = rv::codecs::testing::PixelsGiven - given;
      t.loads = rv::testing::LoadsStarted - loads;
      for (const std::string& box : boxes.shown) t.box += (t.box.empty() ? "" : " | ") + box;
      told.push_back(t);
    }
    return told;
  }

 private:
  void Command(TMainFrm& f, const char* action, const std::string& name) {
    dialog->answers.push_back({true, File(name).string(), 1});
    f.Act(action)->Execute();
  }
};

// A picture the window cannot take is told on every road with the reason its load found, at the
// cost of that load alone: a GIF of 2 KB whose header claims 10,000 x 10,000 pixels, cut short
// (the reason once came from a second decode of what it claims, 12 s and a 300 MB picture).
TEST_F(PictureRoadsTest, ARefusedPictureIsToldOnEveryRoadAtTheCostOfItsOwnLoad) {
  TMainFrm& f = Open();
  std::ofstream(File("cut.gif"), std::ios::binary)
      << shape_test::GifClaiming(File("noise.gif"), 10000, 10000);
  const std::string cut = "The file is cut short.";
  const std::map<std::string, std::string> boxOf = {
      {"TextureLoad", ReadBox("cut.gif", cut)},
      {"ViewLoadBkground", ReadBox("cut.gif", cut)},
      {"drop on the view", ReadBox("cut.gif", cut)},
      {"texture of an OBJ", ReadBox("cut.gif", cut, "texture")},
      {"drop on the panes",
       "The picture \"cut.gif\" is 10000 x 10000 pixels, which is not the size of a sculpt "
       "map.\r\nSculpt maps are (width x height):\r\n" +
           shape::SculptMapSizesText()},
  };
  for (const RoadTold& t : EveryPictureRoad(f, "cut.gif")) {
    SCOPED_TRACE(t.road);
    EXPECT_EQ(t.box, boxOf.at(t.road));
    EXPECT_LE(t.largest, size_t{16} << 20) << "bytes of the largest block of memory";
    EXPECT_LE(t.pixels, int64_t{1} << 22) << "pixels decoded";
    EXPECT_EQ(t.loads, 1) << "picture loads run";
  }
  EXPECT_EQ(f.StatusText(3), "Texture:Initial Data");
  EXPECT_FALSE(f.CurrentShapeEditor->BackgroundLoaded);
}

// A picture larger than the program opens (a GIF of 2 KB claiming 30,000 x 30,000 pixels) is
// refused by its size on every road before it is decoded, and its box names the size and the
// limit.
TEST_F(PictureRoadsTest, APictureLargerThanTheProgramOpensIsRefusedOnEveryRoad) {
  TMainFrm& f = Open();
  std::ofstream(File("huge.gif"), std::ios::binary)
      << shape_test::GifClaiming(File("noise.gif"), 30000, 30000);
  const std::string tooLarge =
      "The picture is too large: 30000 x 30000 pixels, more than the 178,956,970 this program opens.";
  for (const RoadTold& t : EveryPictureRoad(f, "huge.gif")) {
    SCOPED_TRACE(t.road);
    if (t.road == "drop on the panes") {
      EXPECT_TRUE(
          t.box == ReadBox("huge.gif",
                           "The picture is too large: 30000 x 30000 pixels, more than the 262,144 this "
                           "program opens.") ||
          t.box.rfind("The picture \"huge.gif\" is 30000 x 30000 pixels, which is not the size", 0) == 0)
          << t.box;
    } else {
      EXPECT_EQ(t.box, ReadBox("huge.gif", tooLarge, t.road == "texture of an OBJ" ? "texture" : "file"));
    }
    EXPECT_LE(t.largest, size_t{16} << 20) << "bytes of the largest block of memory";
    EXPECT_EQ(t.pixels, 0) << "pixels decoded";
  }
}
