// The commands that move the shape, its texture and the editors' background pictures between
// the program and files: the File menu, the Texture menu over the 3D view, View > Load
// Background, the setup command and the two drop targets.
//
// Nothing is lost on a failure: a file that cannot be read leaves the shape, its texture, the
// status, the last file names and the undo ring as they were, and a warning names the file; a
// write that fails is reported and the last file name keeps its old value.
#include <QApplication>
#include <QCursor>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "common/FileReplace.h"
#include "common/InputFile.h"
#include "editor/dialogs/ColladaDlg.h"
#include "editor/dialogs/NewDlg.h"
#include "editor/dialogs/SetupDlg.h"
#include "editor/mainwin/EditorModules.h"
#include "editor/mainwin/MainFrm.h"
#include "editor/mainwin/PreviewScene.h"
#include "editor/panes/ScBase.h"
#include "platform/ui/MessageBoxes.h"
#include "settings/AppSettings.h"
#include "shape/ObjFile.h"
#include "shape/OutputNames.h"
#include "shape/PictureFiles.h"
#include "shape/SculptImage.h"
#include "shape/ShapeReadCopy.h"
#include "shape/ShapeText.h"
#include "shape/TextureBitmaps.h"
#include "shape/XmlObject.h"
#include "shape/model/uScPrim.h"
#include "shape/uScCollada.h"

namespace editor {

using settings::AppSettings;
using shape::CurrentShape;

namespace {

constexpr char kShapeOpenFilter[] =
    "All File|*.tga;*.bmp;*.jpg;*.png;*.obj;*.xml|BMP File|*.bmp|TGA File|*.tga|JPEG File|*.jpg|PNG "
    "File|*.png|"
    "OBJ File|*.obj|ZEPHOR XML File|*.xml|TGA File as Sphere|*.tga|TGA File as Torus|*.tga|TGA File as "
    "Plane|*.tga|"
    "TGA File as Cylinder|*.tga";
constexpr char kShapeSaveFilter[] =
    "TGA File|*.tga|OBJ File(Mesh of Triangles)|*.obj|OBJ File(Mesh of Quadrangles)|*.obj|XML File|*.xml|"
    "Collada File|*.dae";
constexpr char kTextureOpenFilter[] =
    "All File|*.tga;*.bmp;*.jpg;*.png;*.psd|BMP File|*.bmp|TGA File|*.tga|JPEG File|*.jpg|PNG File|*.png|"
    "Photoshop PSD File|*.psd";
constexpr char kTextureSaveFilter[] = "PNG File|*.png|TGA File|*.tga";
constexpr char kBackgroundFilter[] = "All File|*.jpg;*.png;*.bmp;*.gif;*.psd";

// The busy cursor while a file is read or written.
class TBusyCursor {
 public:
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string FolderOf(const std::string& path) {
  return path.empty() ? std::string() : std::filesystem::path(path).parent_path().string();
}

// `reason`, when given, goes on a line of its own after the file's name (a folder's own name, also
// when its path ends in "/"). `what` the file is to the user: "file", or what another file names
// it for ("material", "texture").
void ReadFailed(std::string path, const std::string& reason = {}, const char* what = "file") {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  platform::ShowWarning("The " + std::string(what) + " \"" + shape::ExtractFileName(path) +
                        "\" could not be read." + (reason.empty() ? std::string() : "\r\n" + reason));
}

// A file that could not be opened for reading: the box tells why.
void OpenFailed(const common::TInputFile& file) { ReadFailed(file.Name(), shape::OpenFailureSentence(file)); }

// Holds back the notices a reader shows (the XML reader tells its error that way, without the
// file's name), so that the window shows them in its own warning, once; questions and warnings
// go on to the window's prompts.
class THeldNotices : public shape::IFilePrompts {
 public:
  THeldNotices() : outer_(shape::GetFilePrompts()) { shape::SetFilePrompts(this); }
  ~THeldNotices() override { shape::SetFilePrompts(outer_); }
  THeldNotices(const THeldNotices&) = delete;
  THeldNotices& operator=(const THeldNotices&) = delete;
  bool AskWarningYesNo(const std::string& text) override { return outer_ && outer_->AskWarningYesNo(text); }
  void ShowWarning(const std::string& text) override {
    if (outer_) outer_->ShowWarning(text);
  }
  void ShowMessage(const std::string& text) override { Held += Held.empty() ? text : "\r\n" + text; }
  std::string Held;

 private:
  shape::IFilePrompts* outer_;
};

// `reason`, when given, goes on a line of its own after the file's name, as for reads.
void WriteFailed(const std::string& path, const std::string& reason = {}) {
  platform::ShowWarning("The file \"" + shape::ExtractFileName(path) + "\" could not be written." +
                        (reason.empty() ? std::string() : "\r\n" + reason));
}

std::string QuotedNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "\r\n\"" + shape::ExtractFileName(name) + "\"";
  return text;
}

// The names, each once, in order.
void AddOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// A save that did not write every file it meant to (`planned`, the files that hold the shape
// among them), told from what its writers found (`saved`): one box names each file not written,
// those holding the shape first, then the others, also those never tried because the save
// stopped at an earlier failure, with the reason each writer found on a line of its own; then the
// files that were written. False when every planned file was written and nothing failed (nothing
// is shown).
bool ReportUnwritten(const std::vector<shape::TPlannedFile>& planned,
                     const std::vector<std::string>& shapeFiles, const shape::TSavedFiles& saved) {
  std::vector<std::string> shapeMissing, otherMissing, reasons, reasonFiles, written;
  std::vector<bool> matched(saved.Files.size(), false);
  for (const shape::TPlannedFile& file : planned) {
    // The writer's own record of the file, under whatever name it took; none when never tried.
    const shape::TSavedFile* record = nullptr;
    for (size_t k = 0; k < saved.Files.size() && !record; ++k)
      if (!matched[k] && saved.Files[k].Planned == file.Name) {
        matched[k] = true;
        record = &saved.Files[k];
      }
    if (record && record->Written) continue;
    const bool holdsShape = std::find(shapeFiles.begin(), shapeFiles.end(), file.Name) != shapeFiles.end();
    AddOnce(holdsShape ? shapeMissing : otherMissing, record ? record->Name : file.Name);
  }
  for (size_t k = 0; k < saved.Files.size(); ++k) {
    const shape::TSavedFile& file = saved.Files[k];
    if (file.Written) {
      written.push_back(file.Name);
      continue;
    }
    if (!matched[k]) AddOnce(otherMissing, file.Name);
    // One line for each reason, once, with the first file it stopped.
    const std::string reason = shape::SaveFailureSentence(file);
    if (!reason.empty() && std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) {
      reasons.push_back(reason);
      reasonFiles.push_back(file.Name);
    }
  }
  std::vector<std::string> missing = shapeMissing;
  missing.insert(missing.end(), otherMissing.begin(), otherMissing.end());
  if (missing.empty()) return false;
  if (written.empty() && missing.size() == 1) {
    WriteFailed(missing.front(), reasons.empty() ? std::string() : reasons.front());
    return true;
  }
  // Each reason after the name of the file it belongs to, for its "it".
  std::string because;
  for (size_t k = 0; k < reasons.size(); ++k)
    because += "\r\n\"" + shape::ExtractFileName(reasonFiles[k]) + "\": " + reasons[k];
  std::string text = "These files could not be written:" + QuotedNames(missing) + because;
  if (!written.empty()) text += "\r\nThese files were written:" + QuotedNames(written);
  platform::ShowWarning(text);
  return true;
}

// The planned files of a save whose files are each written on their own.
std::vector<shape::TPlannedFile> EachOnItsOwn(const std::vector<std::string>& names) {
  std::vector<shape::TPlannedFile> files;
  for (const std::string& name : names) files.push_back({name, false});
  return files;
}

// Whether two names name one file: the same file through links or other spellings of its path,
// or, for names of no file yet, the same path.
bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  const fs::path pa = fs::absolute(a, ec).lexically_normal(), pb = fs::absolute(b, ec).lexically_normal();
  return pa == pb;
}

// The extension a save of save filter `filter` gives its shape file; none for another filter.
const char* ShapeFileExt(int32_t filter) {
  static const char* const kExts[] = {".tga", ".obj", ".obj", ".xml", ".dae"};
  return filter >= 1 && filter <= 5 ? kExts[filter - 1] : nullptr;
}

// A pixel of a texture bitmap as it shows: the colour of a 32-bit pixel without its fourth byte,
// which holds nothing, or the opacity of an 8-bit one.
uint32_t TexturePixel(const platform::TBitmap& bitmap, const uint8_t* row, int x) {
  if (bitmap.PixelFormat() != platform::pf32bit) return row[x];
  uint32_t pixel;
  std::memcpy(&pixel, row + 4 * static_cast<size_t>(x), sizeof pixel);
  return pixel & 0xFFFFFFu;
}

bool SamePixels(const platform::TBitmap& a, const platform::TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    const uint8_t *ra = a.ScanLine(y), *rb = b.ScanLine(y);
    for (int x = 0; x < a.Width(); ++x)
      if (TexturePixel(a, ra, x) != TexturePixel(b, rb, x)) return false;
  }
  return true;
}

// The painted pair of the texture as one number (FNV-1a over its pixels as they show).
uint64_t PaintingDigest() {
  uint64_t hash = 14695981039346656037ull;
  const shape::TTextureBitmaps& t = shape::TextureBitmaps();
  for (const platform::TBitmap* b : {&t.BaseColor, &t.BaseAlpha})
    for (int y = 0; y < b->Height(); ++y) {
      const uint8_t* row = b->ScanLine(y);
      for (int x = 0; x < b->Width(); ++x) hash = (hash ^ TexturePixel(*b, row, x)) * 1099511628211ull;
    }
  return hash;
}

// One number for many bytes: FNV-1a over 64-bit words (a save's files run to megabytes), then
// over the bytes left.
class TDigest {
 public:
  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (; size >= 8; bytes += 8, size -= 8) {
      uint64_t word;
      std::memcpy(&word, bytes, 8);
      value_ = (value_ ^ word) * kPrime;
    }
    for (; size > 0; ++bytes, --size) value_ = (value_ ^ *bytes) * kPrime;
  }
  void Add(std::string_view text) {
    const uint64_t size = text.size();
    Add(&size, sizeof size);
    Add(text.data(), text.size());
  }
  uint64_t Value() const { return value_; }

 private:
  static constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t value_ = 14695981039346656037ull;
};

// The name the shape digest's saves are made under: a folder that never exists (Debian keeps
// "/nonexistent" for that), so that no file there takes a counter, and every digest writes the
// same names into the files that name each other.
constexpr char kDigestSaveName[] = "/nonexistent/shape";

constexpr char kShapeUnsaved[] = "The shape is not saved.\r\nDo you want to save it?";
constexpr char kPaintingUnsaved[] = "The painting on the texture is not saved.\r\nDo you want to save it?";

// Save Last's caption when it asks for the name.
constexpr char kSaveLastAsking[] = "&Save Last...";

constexpr char kLastShapeFileNote[] =
    "It holds the shape last loaded or saved: Yes puts another file of this save in its place, not the "
    "shape.";

// A file's name as a menu item shows it: an "&" is doubled, so that it shows as itself and takes
// no letter from the menu.
std::string MenuText(std::string text) {
  for (size_t k = text.find('&'); k != std::string::npos; k = text.find('&', k + 2)) text.insert(k, 1, '&');
  return text;
}

QString Quoted(const char* verb, const std::string& path) {
  return QString::fromStdString(std::string(verb) + " \"" + MenuText(shape::ExtractFileName(path)) + "\"");
}

}  // namespace

bool TMainFrm::PrepareOpenDialog(platform::TFileDialogRequest& request, const std::string& path) {
  request.Kind = platform::TFileDialogKind::Open;
  std::error_code ec;
  if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
    request.InitialDir = FolderOf(path);
    request.FileName = shape::ExtractFileName(path);
    return true;
  }
  // The dialog keeps its name; it still starts where files of this kind were last.
  if (!path.empty() && std::filesystem::is_directory(FolderOf(path), ec)) request.InitialDir = FolderOf(path);
  return false;
}

void TMainFrm::SetSaveOverwritePrompt() { overwritePrompt_ = AppSettings.FileOverWrite; }

// ---- the shape ----

bool TMainFrm::OpenShapeFile(const std::string& path, int32_t forcedType) {
  // The readers take the file opened here. What is not a regular file, a folder, or a file the
  // user may not read is told so before any reader tries it.
  const common::TInputFile file = common::OpenInputFile(path);
  if (!file.IsOpen()) {
    OpenFailed(file);
    return false;
  }
  TBusyCursor busy;
  const std::string ext = Upper(shape::ExtractFileExt(path));
  if (ext != ".OBJ") {
    if (ext != ".XML") {
      // The reader falls back to the default sphere when it cannot use the picture; it works on
      // a copy, so that a failure leaves the shape as it was.
      shape::TShapeReadCopy copy(CurrentShape);
      std::string problem, reason;
      if (!shape::ReadSculptImage(copy.Work(), file, forcedType, &problem, &reason)) {
        // A picture of a size no sculpt map has is told so, with the sizes that are; one that
        // could not be read, with what the reader found.
        if (problem.empty())
          ReadFailed(path, reason);
        else
          platform::ShowWarning("The picture \"" + shape::ExtractFileName(path) + "\" " + problem);
        return false;
      }
      copy.Commit(CurrentShape);
    } else {
      // The reader leaves the shape as it was on a failure and tells why in a notice.
      std::string reason;
      bool read;
      {
        THeldNotices notices;
        read = shape::ReadXmlObject(CurrentShape, file, true);
        reason = notices.Held;
      }
      if (!read) {
        ReadFailed(path, reason);
        return false;
      }
      if (!reason.empty()) platform::ShowMessage(reason);
      ApplyObjectSize(true);
    }
    ShowDefaultTexture();
  } else {
    std::string mtl, reason;
    int32_t result = -1;
    try {
      result = shape::ReadObjFile(CurrentShape, file, mtl, forcedType, &reason);
    } catch (const std::exception&) {
      result = -1;
    }
    if (result != 0) {
      ReadFailed(path, reason);
      return false;
    }
    LoadObjTexture(mtl);
  }
  SetStatusText(2, QString::fromStdString("Sculpted Prim:" + shape::ExtractFileName(path)));
  ResetEditorsForShape();
  MeshDirty = true;
  UpdateTabsAndStatus();
  NoteShapeSaved();
  return true;
}

void TMainFrm::LoadObjTexture(const std::string& mtl) {
  // A material or texture that is not there is no fault of the OBJ file: the default texture
  // stands in, as for an OBJ that names none. One that is there and cannot be read is told, as
  // what it is to the shape, which was read.
  auto unread = [this](const char* what, const std::string& name, const std::string& reason) {
    ShowDefaultTexture();
    ReadFailed(name, reason, what);
  };
  std::string texture;
  if (!mtl.empty()) {
    const common::TInputFile material = common::OpenInputFile(mtl);
    if (!material.IsOpen() && !shape::IsMissingFile(material))
      return unread("material", mtl, shape::OpenFailureSentence(material));
    try {
      if (material.IsOpen()) texture = shape::ReadMtlTexturePath(material);
    } catch (const shape::EFileRefused& refused) {
      return unread("material", mtl, refused.TooLarge ? shape::kFileTooLarge : shape::kNotMtl);
    } catch (const std::exception&) {
      return unread("material", mtl, std::string());
    }
  }
  if (texture.empty()) return ShowDefaultTexture();
  const common::TInputFile picture = common::OpenInputFile(texture);
  if (!picture.IsOpen()) {
    if (shape::IsMissingFile(picture)) return ShowDefaultTexture();
    return unread("texture", texture, shape::OpenFailureSentence(picture));
  }
  if (!LoadTexture(picture, false, "texture")) ShowDefaultTexture();
}

void TMainFrm::OpenAndRemember(const std::string& path, int32_t forcedType) {
  if (!AskToDiscardWork(kAllWork) || !OpenShapeFile(path, forcedType)) return;
  AppSettings.SclpFile = path;
  shape::UndoPush(*UndoRing, CurrentShape);
  TabControl1Change();
}

TMainFrm::TShapeSavePlan TMainFrm::PlanShapeSave(int32_t filter, std::string path) const {
  TShapeSavePlan plan;
  const char* ext = ShapeFileExt(filter);
  if (!ext) return plan;
  path = shape::ChangeFileExt(path, ext);
  switch (filter) {
    case 1:
      plan.Files = EachOnItsOwn(shape::SculptMapFileNames(CurrentShape, path));
      // The maps; the text list beside divided maps is a companion.
      for (const shape::TPlannedFile& file : plan.Files)
        if (shape::ExtractFileExt(file.Name) != ".txt") plan.ShapeFiles.push_back(file.Name);
      break;
    case 2:
    case 3:
      plan.Files = shape::ObjFileNames(path);
      plan.ShapeFiles = {path};
      plan.Texture = plan.Files.front().Name;
      break;
    case 4:
      plan.Files = {{path, true}};
      plan.ShapeFiles = {path};
      break;
    case 5: {
      plan.Texture = shape::ForceNameSuffix(path, "-tx", ".png");
      plan.Files = shape::ColladaFileNames(path);
      // The documents of the levels (or the one document); the companion OBJ, its material and
      // the physics box come with them.
      const std::string base = shape::RemoveFileExt(path);
      for (const shape::TPlannedFile& file : plan.Files)
        if (shape::ExtractFileExt(file.Name) == ".dae" && file.Name != base + "-phisics.dae")
          plan.ShapeFiles.push_back(file.Name);
      // The texture is written first; the documents follow without it when it fails.
      plan.Files.insert(plan.Files.begin(), {plan.Texture, false});
      break;
    }
  }
  plan.Path = path;
  return plan;
}

std::vector<shape::TFileNote> TMainFrm::LastShapeFileNotes(const TShapeSavePlan& plan) const {
  // The user knows the last shape file as the shape's own: a companion of another save that would
  // take its place (an OBJ's texture named as the sculpt map loaded last) is said to be it.
  std::vector<shape::TFileNote> notes;
  for (const shape::TPlannedFile& file : plan.Files)
    if (std::find(plan.ShapeFiles.begin(), plan.ShapeFiles.end(), file.Name) == plan.ShapeFiles.end() &&
        SameFile(file.Name, AppSettings.SclpFile))
      notes.push_back({file.Name, kLastShapeFileNote});
  return notes;
}

bool TMainFrm::WriteShapeFiles(int32_t filter, TShapeSavePlan& plan) const {
  try {
    switch (filter) {
      case 1:
        return shape::WriteSculptMap(CurrentShape, plan.Path);
      case 2:
      case 3:
        shape::WriteObjFile(CurrentShape, plan.Path, filter == 2);
        return true;
      case 4:
        shape::WriteXmlObject(CurrentShape, plan.Path);
        return true;
      case 5: {
        // The documents name the texture under the name it took.
        const shape::TTextureBitmaps& t = shape::TextureBitmaps();
        shape::SaveImageWithAlpha(plan.Texture, t.BaseColor, t.BaseAlpha);
        const std::string document = shape::ExportColladaLods(CurrentShape, plan.Path, plan.Texture);
        // One document: the shape file is that document, under the name it took.
        if (!AppSettings.ColladaSaveLod) plan.Path = document;
        return true;
      }
      default:
        return false;
    }
  } catch (const std::exception&) {
    // The save stops at its first failure: the files after it are reported as not written.
    return false;
  }
}

bool TMainFrm::SaveShapeFile(std::string path) {
  shape::RenameNotice.clear();
  // Every file the save will write, each with its final extension, is known before anything
  // is written: the one question covers them all, and a failure names each one not written,
  // those that hold the shape first. The COLLADA options choose the files, so they come first.
  if (!ShapeFileExt(LastSaveFilter)) return false;
  if (LastSaveFilter == 5 && (!ColladaDlg || !ColladaDlg->Execute())) return false;
  TShapeSavePlan plan = PlanShapeSave(LastSaveFilter, path);
  if (!shape::ConfirmOverwriteFiles(plan.Files, LastShapeFileNotes(plan))) return false;

  shape::TSavedFiles saved;
  // Whether the shape file itself was written: the map, the OBJ, the XML file or the COLLADA
  // documents; the companions (texture, material, text list) may fail without it.
  bool shapeWritten;
  {
    TBusyCursor busy;
    shapeWritten = WriteShapeFiles(LastSaveFilter, plan);
  }
  shape::ShowRenameNotice();
  bool reported = ReportUnwritten(plan.Files, plan.ShapeFiles, saved);
  if (!shapeWritten && !reported) {
    WriteFailed(plan.Path);
    reported = true;
  }
  if (shapeWritten) {
    AppSettings.SclpFile = plan.Path;
    NoteShapeSaved();
  }
  // The texture an OBJ or COLLADA save wrote holds the painting, whole.
  for (const shape::TSavedFile& file : saved.Files)
    if (file.Written && !plan.Texture.empty() && file.Planned == plan.Texture) NotePaintingSaved();
  return shapeWritten && !reported;
}

QString TMainFrm::SaveLastCaption() const {
  // The files that hold the shape, as the save will write them: the map, the OBJ, the XML file,
  // the COLLADA document, or the parts of a divided map and the levels of a COLLADA save, which
  // are named by the first and the last written.
  if (!SaveLastKeepsName()) return kSaveLastAsking;
  const std::vector<std::string> files = PlanShapeSave(LastSaveFilter, AppSettings.SclpFile).ShapeFiles;
  if (files.empty()) return Quoted("Save", AppSettings.SclpFile);
  QString caption = Quoted("Save", files.front());
  if (files.size() > 1) caption += Quoted(" ...", files.back());
  return caption;
}

bool TMainFrm::SaveLastKeepsName() const {
  const char* ext = ShapeFileExt(LastSaveFilter);
  const std::string& file = AppSettings.SclpFile;
  return ext && !shape::ExtractBaseName(file).empty() && shape::ChangeFileExt(file, ext) == file;
}

void TMainFrm::FileSTLoadExecute() {
  platform::TFileDialogRequest request;
  PrepareOpenDialog(request, AppSettings.SclpFile);
  request.Title = "Load Sculped Prim Texture";
  request.Filter = kShapeOpenFilter;
  platform::TFileDialogResult result;
  if (!fileDialog_->Execute(request, result)) return;
  OpenAndRemember(result.FileName, result.FilterIndex - 8);
}

void TMainFrm::FileNewExecute() {
  if (!NewDlg) return;
  if (!NewDlg->Execute(CurrentShape.ScType, CurrentShape.CPMaxI - 1, CurrentShape.CPMaxJ - 1)) return;
  if (!AskToDiscardWork(kAllWork)) return;
  NewShape(static_cast<shape::TScType>(NewDlg->ResultType), NewDlg->ResultCols, NewDlg->ResultRows);
  ResetEditorsForShape();
  ShowDefaultTexture();
  shape::UndoPush(*UndoRing, CurrentShape);
  TabControl1Change();
}

bool TMainFrm::FileSTSaveExecute() {
  if (AppSettings.ViewLevel != 1)
    platform::ShowWarning(
        "View Level is not Near.\rPlease set View Level to Near and check the global image of a sculpted "
        "Prim "
        "saved.");
  platform::TFileDialogRequest request;
  request.Kind = platform::TFileDialogKind::Save;
  request.InitialDir = FolderOf(AppSettings.SclpFile);
  request.FileName = shape::ExtractBaseName(AppSettings.SclpFile);
  request.Title = "Save Sclpted Prims";
  request.Filter = kShapeSaveFilter;
  request.FilterIndex = AppSettings.FilterIndex;
  // The command asks once about every file it writes, after their extensions are forced.
  request.OverwritePrompt = false;
  platform::TFileDialogResult result;
  if (!fileDialog_->Execute(request, result)) return false;
  LastSaveFilter = result.FilterIndex;
  const bool saved = SaveShapeFile(result.FileName);
  AppSettings.FilterIndex = result.FilterIndex;
  return saved;
}

bool TMainFrm::FileStSaveLastExecute() {
  // The last shape file is saved again under its name when it is of the last save's kind; a file
  // of another kind (a sculpt map loaded after an OBJ save) would give way to files of other
  // names, or its own name to a companion: the user chooses the name.
  return SaveLastKeepsName() ? SaveShapeFile(AppSettings.SclpFile) : FileSTSaveExecute();
}

void TMainFrm::FileSetupExecute() {
  if (!SetupDlg) return;
  const bool dividedHorizontal = AppSettings.DividedHorizontal;
  const bool threePanes = AppSettings.ThreePanesDisplay;
  SetupDlg->Execute();
  ChoosePaintersAll();
  UpdatePenGlyphs();
  SetSaveOverwritePrompt();
  if (AppSettings.ThreePanesDisplay != threePanes) {
    if (platform::AskOkCancel("A setup of the tab display was updated.\r\nA reboot is required."))
      close();
    else
      AppSettings.ThreePanesDisplay = threePanes;
  }
  SetupScrollBars();
  // The texture is drawn anew for the other division: painting not saved is asked for first, and
  // Cancel keeps the division it was painted on.
  if (AppSettings.DividedHorizontal != dividedHorizontal && !AskToDiscardWork(kPaintingWork))
    AppSettings.DividedHorizontal = dividedHorizontal;
  if (AppSettings.DividedHorizontal != dividedHorizontal) {
    shape::SetGridSize(CurrentShape);
    ShowDefaultTexture();
    RefreshEditorUi(false);
  }
  Preview->BuildPreviewMesh(CurrentShape);
  MeshDirty = true;
}

bool NamesNothing(const std::string& path) {
  std::error_code ec;
  return std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found;
}

// ---- the texture ----

void TMainFrm::ShowDefaultTexture() {
  shape::DrawDefaultTexture(CurrentShape.CPMaxI, CurrentShape.CPMaxJ);
  shape::RefreshTextureDisplay(CurrentShape);
  SetStatusText(3, "Texture:Initial Data");
  if (EditorMode == 6) RefreshEditorUi(false);
  TextureDirty = true;
}

bool TMainFrm::LoadTexture(const std::string& path, bool repaint) {
  const common::TInputFile file = common::OpenInputFile(path);
  if (!file.IsOpen()) {
    OpenFailed(file);
    return false;
  }
  return LoadTexture(file, repaint);
}

bool TMainFrm::LoadTexture(const common::TInputFile& file, bool repaint, const char* what) {
  {
    TBusyCursor busy;
    // A picture that did not load is told by what its load found.
    try {
      shape::LoadTextureFile(file);
    } catch (const shape::EPictureLoadError& error) {
      ReadFailed(file.Name(), error.Reason, what);
      return false;
    } catch (const std::exception&) {
      ReadFailed(file.Name(), {}, what);
      return false;
    }
  }
  shape::RefreshTextureDisplay(CurrentShape);
  SetStatusText(3, QString::fromStdString("Texture:" + shape::ExtractFileName(file.Name())));
  AppSettings.TxtrFile = file.Name();
  if (repaint && EditorMode == 6) FullRedraw();
  TextureDirty = true;
  return true;
}

uint64_t TMainFrm::ShapeDigest(const settings::TAppSettings& options) const {
  // Whatever a save reads goes into what it writes: the digest of what it writes cannot miss a
  // part of the shape that a save keeps, nor count one that no save keeps (the selection, the
  // warp frames).
  struct TOptionsInPlace {
    explicit TOptionsInPlace(const settings::TAppSettings& options) : kept(AppSettings) {
      AppSettings = options;
    }
    ~TOptionsInPlace() { AppSettings = std::move(kept); }
    settings::TAppSettings kept;
  } inPlace(options);
  // The saves of the digest note nothing in a save the user is making, and tell nothing.
  struct TNoticeKept {
    TNoticeKept() : kept(std::move(shape::RenameNotice)) { shape::RenameNotice.clear(); }
    ~TNoticeKept() { shape::RenameNotice = std::move(kept); }
    std::string kept;
  } notice;
  shape::TSavedFiles noted;
  TDigest digest;
  for (int32_t filter = 1; ShapeFileExt(filter); ++filter) {
    TShapeSavePlan plan = PlanShapeSave(filter, kDigestSaveName);
    const common::TWriteCapture capture([&plan](const std::string& name) { return name != plan.Texture; },
                                        [&digest](const std::string& name, std::string_view bytes) {
                                          digest.Add(name);
                                          digest.Add(bytes);
                                        });
    const bool written = WriteShapeFiles(filter, plan);
    digest.Add(&filter, sizeof filter);
    digest.Add(&written, sizeof written);
  }
  return digest.Value();
}

bool TMainFrm::ShapeUnsaved() const { return ShapeDigest(savedOptions_) != savedShape_; }

bool TMainFrm::PaintingUnsaved() const {
  const shape::TTextureBitmaps& t = shape::TextureBitmaps();
  if (SamePixels(t.BaseColor, t.LoadedColor) && SamePixels(t.BaseAlpha, t.LoadedAlpha)) return false;
  return !savedPainting_ || *savedPainting_ != PaintingDigest();
}

void TMainFrm::NoteShapeSaved() {
  savedOptions_ = AppSettings;
  savedShape_ = ShapeDigest(savedOptions_);
}

void TMainFrm::NotePaintingSaved() { savedPainting_ = PaintingDigest(); }

bool TMainFrm::AskToDiscardWork(unsigned replaced) {
  // The shape first: its OBJ or COLLADA save writes the painting too, which is then not asked for.
  if ((replaced & kShapeWork) && ShapeUnsaved()) {
    const platform::TModalResult answer = platform::AskSaveDiscardCancel(kShapeUnsaved);
    if (answer == platform::TModalResult::Cancel) return false;
    // A save that was cancelled or did not write the shape keeps everything.
    if (answer == platform::TModalResult::Save && (!FileStSaveLastExecute() || ShapeUnsaved())) return false;
  }
  if ((replaced & kPaintingWork) && PaintingUnsaved()) {
    const platform::TModalResult answer = platform::AskSaveDiscardCancel(kPaintingUnsaved);
    if (answer == platform::TModalResult::Cancel) return false;
    if (answer == platform::TModalResult::Save && (!TextureSaveExecute() || PaintingUnsaved())) return false;
  }
  return true;
}

bool TMainFrm::CloseQuery() { return AskToDiscardWork(kAllWork); }

void TMainFrm::ReplaceTexture(const std::string& path) {
  if (AskToDiscardWork(kPaintingWork)) LoadTexture(path, true);
}

void TMainFrm::TextureLoadExecute() {
  platform::TFileDialogRequest request;
  PrepareOpenDialog(request, AppSettings.TxtrFile);
  request.Title = "Load Texture";
  request.Filter = kTextureOpenFilter;
  platform::TFileDialogResult result;
  if (fileDialog_->Execute(request, result)) ReplaceTexture(result.FileName);
}

bool TMainFrm::AskTextureSaveName(const char* title, platform::TFileDialogResult& result) {
  platform::TFileDialogRequest request;
  request.Kind = platform::TFileDialogKind::Save;
  request.InitialDir = FolderOf(AppSettings.TxtrFile);
  request.FileName = shape::ExtractFileName(AppSettings.TxtrFile);
  request.Title = title;
  request.Filter = kTextureSaveFilter;
  // The command asks once about every file it writes, after their extensions are forced.
  request.OverwritePrompt = false;
  return fileDialog_->Execute(request, result);
}

bool TMainFrm::TextureSaveExecute() {
  platform::TFileDialogResult result;
  if (!AskTextureSaveName("Save Texture", result)) return false;
  // The name the picture is written under: a name not ending in ".png" is written as Targa.
  std::string name = shape::PictureFileName(
      result.FilterIndex == 1 ? shape::ChangeFileExt(result.FileName, ".png") : result.FileName);
  if (!shape::ConfirmOverwrite(name)) return false;
  shape::RenameNotice.clear();
  const shape::TTextureBitmaps& t = shape::TextureBitmaps();
  const std::string planned = name;
  shape::TSavedFiles saved;
  {
    TBusyCursor busy;
    shape::SaveImageWithAlpha(name, t.BaseColor, t.BaseAlpha);
  }
  shape::ShowRenameNotice();
  if (ReportUnwritten({{planned, true}}, {planned}, saved)) return false;
  AppSettings.TxtrFile = name;
  NotePaintingSaved();
  return true;
}

void TMainFrm::TextureDividedSaveExecute() {
  platform::TFileDialogResult result;
  if (!AskTextureSaveName("Save Divided TexTures", result)) return;
  const std::string base = shape::RemoveFileExt(result.FileName);
  const std::string ext = result.FilterIndex == 1 ? ".png" : ".tga";
  const int32_t columns = CurrentShape.CPMaxI - 1, rows = CurrentShape.CPMaxJ - 1;
  const std::vector<std::string> parts = shape::DividedImageFileNames(base, ext, columns, rows);
  if (!shape::ConfirmOverwriteFiles(parts)) return;
  shape::RenameNotice.clear();
  shape::TSavedFiles saved;
  bool written;
  {
    TBusyCursor busy;
    written = shape::SaveDividedImage(base, ext, AppSettings.TxtrFile, columns, rows);
  }
  shape::ShowRenameNotice();
  if (!ReportUnwritten(EachOnItsOwn(parts), {}, saved) && !written) WriteFailed(base + ext);
}

// ---- background pictures ----

void TMainFrm::ViewLoadBkgroundExecute() {
  platform::TFileDialogRequest request;
  PrepareOpenDialog(request, AppSettings.BkgdFile);
  request.Filter = kBackgroundFilter;
  request.Title = std::string("Load ") + ModeCaption(EditorMode) + " Background Picture";
  platform::TFileDialogResult result;
  if (!fileDialog_->Execute(request, result) || !CurrentShapeEditor) return;
  const common::TInputFile file = common::OpenInputFile(result.FileName);
  if (!file.IsOpen()) {
    OpenFailed(file);
    return;
  }
  bool loaded;
  std::string reason;
  {
    TBusyCursor busy;
    loaded = CurrentShapeEditor->LoadBackground(file, &reason);
  }
  if (!loaded) {
    ReadFailed(file.Name(), reason);
    return;
  }
  RefreshEditorUi(false);
  AppSettings.BkgdFile = result.FileName;
}

// ---- drops ----

namespace {

// The one file of a drop that the window opens: anything that exists, what is not a regular file
// being warned of as the command line warns of it. Several files, or a name that names nothing,
// are passed over.
bool DroppedOne(const std::vector<std::string>& files) {
  return files.size() == 1 && !NamesNothing(files.front());
}

}  // namespace

void TMainFrm::DropDst1FileDrop(const std::vector<std::string>& files) {
  if (DroppedOne(files)) ReplaceTexture(files.front());
}

void TMainFrm::DropDst2FileDrop(const std::vector<std::string>& files) {
  if (DroppedOne(files)) OpenAndRemember(files.front(), -1);
}

// ---- the actions ----

void TMainFrm::WireFileActions() {
  Act("FileNew")->OnExecute = [this](platform::TAction*) { FileNewExecute(); };
  Act("FileSTLoad")->OnExecute = [this](platform::TAction*) { FileSTLoadExecute(); };
  Act("FileSTSave")->OnExecute = [this](platform::TAction*) { FileSTSaveExecute(); };
  Act("FileStSaveLast")->OnExecute = [this](platform::TAction*) { FileStSaveLastExecute(); };
  Act("FileStSaveLast")->OnUpdate = [this](platform::TAction* a) {
    a->SetVisible(LastSaveFilter >= 0);
    if (LastSaveFilter >= 0) a->SetCaption(SaveLastCaption());
  };
  Act("FileStSaveLast")->SetVisible(false);
  Act("FileSetup")->OnExecute = [this](platform::TAction*) { FileSetupExecute(); };
  Act("TextureReset")->OnExecute = [this](platform::TAction*) {
    if (AskToDiscardWork(kPaintingWork)) ShowDefaultTexture();
  };
  Act("TextureLoad")->OnExecute = [this](platform::TAction*) { TextureLoadExecute(); };
  Act("TextureLoadLast")->OnExecute = [this](platform::TAction*) { ReplaceTexture(AppSettings.TxtrFile); };
  Act("TextureLoadLast")->OnUpdate = [](platform::TAction* a) {
    a->SetEnabled(!AppSettings.TxtrFile.empty());
    if (!AppSettings.TxtrFile.empty()) a->SetCaption(Quoted("Load", AppSettings.TxtrFile));
  };
  Act("TextureSave")->OnExecute = [this](platform::TAction*) { TextureSaveExecute(); };
  Act("TextureDividedSave")->OnExecute = [this](platform::TAction*) { TextureDividedSaveExecute(); };
  Act("TextureDividedSave")->OnUpdate = [](platform::TAction* a) {
    a->SetEnabled(int64_t{CurrentShape.CPMaxI - 1} * (CurrentShape.CPMaxJ - 1) > 1024);
  };
  Act("ViewLoadBkground")->OnExecute = [this](platform::TAction*) { ViewLoadBkgroundExecute(); };
  Act("ViewLoadBkground")->OnUpdate = [this](platform::TAction* a) { a->SetEnabled(EditorMode != 7); };
}

}  // namespace editor
