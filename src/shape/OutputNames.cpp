#include "shape/OutputNames.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/FileReplace.h"
#include "settings/AppSettings.h"

namespace shape {

std::string RenameNotice;

namespace {

IFilePrompts* gPrompts = nullptr;

// Index of the first character of the file-name part.
size_t NameStart(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Index of the extension's dot, or npos.
size_t ExtDot(const std::string& fileName) {
  const size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || dot < NameStart(fileName)) return std::string::npos;
  return dot;
}

// The counter of a name ending in "_NNN" (three decimal digits), -1 when there is none.
int TrailingCounter(const std::string& name) {
  const size_t len = name.size();
  if (len <= 4 || name[len - 4] != '_') return -1;
  int value = 0;
  for (size_t k = len - 3; k < len; ++k) {
    const char c = name[k];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

void SetFilePrompts(IFilePrompts* prompts) { gPrompts = prompts; }
IFilePrompts* GetFilePrompts() { return gPrompts; }

std::string ExtractFileName(const std::string& fileName) { return fileName.substr(NameStart(fileName)); }

std::string ExtractFileExt(const std::string& fileName) {
  const size_t dot = ExtDot(fileName);
  return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

std::string RemoveFileExt(const std::string& fileName) {
  const size_t dot = ExtDot(fileName);
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
  return RemoveFileExt(fileName) + ext;
}

std::string ExtractBaseName(const std::string& fileName) { return RemoveFileExt(ExtractFileName(fileName)); }

bool FileNameTaken(const std::string& fileName) {
  std::error_code ec;
  // symlink_status: a dangling link still occupies the name.
  const auto status = std::filesystem::symlink_status(std::filesystem::path(fileName), ec);
  return !ec && std::filesystem::exists(status);
}

namespace {

// Whether a save keeps `fileName` because it is no regular file (links followed): a folder, a
// named pipe, a device or a socket is never replaced.
bool IsNotAFile(const std::string& fileName) {
  return common::RefusalOfFile(fileName) != common::TOpenRefusal::None;
}

// The line of the question for a file in the way that is not replaced.
std::string NotReplacedLine(const std::string& fileName) {
  const common::TOpenRefusal kind = common::RefusalOfFile(fileName);
  if (kind == common::TOpenRefusal::Folder)
    return ExtractFileName(fileName) + " is a folder; it is not replaced.";
  return ExtractFileName(fileName) + " is not replaced. " + common::RefusalSentence(kind);
}

// A read-only file among those the save would replace stops it before anything is written: the
// user protected it, and a save that wrote the others would leave a set that does not belong
// together. True when the save was stopped (and told so).
bool RefusedForReadOnly(const std::vector<std::string>& fileNames) {
  std::vector<std::string> readOnly;
  for (const std::string& name : fileNames)
    if (common::IsReadOnlyFile(name) && std::find(readOnly.begin(), readOnly.end(), name) == readOnly.end())
      readOnly.push_back(name);
  if (readOnly.empty()) return false;
  std::string text;
  if (readOnly.size() == 1) {
    text = "The file \"" + ExtractFileName(readOnly.front()) + "\" is read-only.";
  } else {
    text = "These files are read-only:";
    for (const std::string& name : readOnly) text += "\r\n\"" + ExtractFileName(name) + "\"";
  }
  if (gPrompts) gPrompts->ShowWarning(text + "\r\nNothing was saved.");
  return true;
}

}  // namespace

bool ConfirmOverwrite(const std::string& fileName) {
  return ConfirmOverwriteFiles(std::vector<std::string>{fileName});
}

bool ConfirmOverwriteFiles(const std::vector<std::string>& fileNames) {
  std::vector<TPlannedFile> files;
  for (const std::string& name : fileNames) files.push_back({name, false});
  return ConfirmOverwriteFiles(files);
}

namespace {

// The names of the files a save writes when the folders and other nodes among them that are no
// regular files stay in the way: each regular or new one, up to the first such node in the way of
// a file whose failure ends the save.
std::vector<std::string> FilesWritten(const std::vector<TPlannedFile>& files) {
  std::vector<std::string> written;
  for (const TPlannedFile& file : files) {
    if (IsNotAFile(file.Name)) {
      if (file.EndsSave) break;
      continue;
    }
    if (std::find(written.begin(), written.end(), file.Name) == written.end()) written.push_back(file.Name);
  }
  return written;
}

}  // namespace

bool ConfirmOverwriteFiles(const std::vector<TPlannedFile>& files, const std::vector<TFileNote>& notes) {
  if (!settings::AppSettings.FileOverWrite) return true;
  std::vector<std::string> distinct, taken;
  size_t kept = 0;  // folders and other nodes that are not replaced
  for (const TPlannedFile& file : files) {
    const std::string& name = file.Name;
    if (std::find(distinct.begin(), distinct.end(), name) != distinct.end()) continue;
    distinct.push_back(name);
    if (!FileNameTaken(name)) continue;
    taken.push_back(name);
    kept += IsNotAFile(name) ? 1 : 0;
  }
  if (taken.empty()) return true;
  // Without a way to ask, the files are kept.
  if (!gPrompts) return false;
  if (RefusedForReadOnly(taken)) return false;
  const size_t existing = taken.size() - kept;
  std::string text;
  for (const std::string& name : taken) {
    if (IsNotAFile(name)) {
      text += NotReplacedLine(name) + "\r\n";
      continue;
    }
    text += ExtractFileName(name) + " already exists.";
    for (const TFileNote& note : notes)
      if (note.Name == name) text += " " + note.Sentence;
    text += "\r\n";
  }
  if (kept == 0)
    return gPrompts->AskWarningYesNo(
        text + (existing == 1 ? "Do you want to replace it?" : "Do you want to replace them?"));
  // A node in the way is not replaced: the question names what Yes writes. With nothing to
  // write there is nothing to ask, and the save goes on to tell why it failed.
  const std::vector<std::string> written = FilesWritten(files);
  if (written.empty()) return true;
  if (written.size() == 1)
    return gPrompts->AskWarningYesNo(text + "Yes saves only \"" + ExtractFileName(written.front()) +
                                     "\".\r\nDo you want to save it?");
  text += "Yes saves only these files:";
  for (const std::string& name : written) text += "\r\n\"" + ExtractFileName(name) + "\"";
  return gPrompts->AskWarningYesNo(text + "\r\nDo you want to save them?");
}

namespace {
TSavedFiles* gSavedFiles = nullptr;
}

TSavedFiles::TSavedFiles() : outer_(gSavedFiles) { gSavedFiles = this; }
TSavedFiles::~TSavedFiles() { gSavedFiles = outer_; }

TSavedFile SavedFile(const std::string& planned, const std::string& name,
                     const common::TReplaceResult& result) {
  TSavedFile file;
  file.Planned = planned;
  file.Name = name;
  file.Written = result.Replaced;
  file.Error = result.Replaced ? 0 : result.Error;
  file.ReadOnly = result.ReadOnly;
  file.NotAFile = result.Replaced ? common::TOpenRefusal::None : result.NotAFile;
  return file;
}

void NoteSavedFile(TSavedFile file) {
  if (gSavedFiles) gSavedFiles->Files.push_back(std::move(file));
}

std::string MakeUniqueFileName(const std::string& fileName, const std::string& ext) {
  std::string name = RemoveFileExt(fileName);
  std::string candidate = name + ext;
  if (settings::AppSettings.FileOverWrite) return candidate;

  int counter = TrailingCounter(name);
  bool carriesCounter = counter >= 1;
  if (!carriesCounter) counter = 0;
  bool renamed = false;
  while (FileNameTaken(candidate)) {
    if (carriesCounter) {
      name.resize(name.size() - 4);
      carriesCounter = false;
    }
    ++counter;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", counter);
    candidate = name + "_" + digits + ext;
    renamed = true;
  }
  if (renamed) NoteRenamedFile(candidate);
  return candidate;
}

void NoteRenamedFile(const std::string& fileName) {
  if (!RenameNotice.empty()) RenameNotice += "\r\n";
  RenameNotice += "File name was renamed to \"" + ExtractFileName(fileName) + "\".";
}

void ShowRenameNotice() {
  if (!RenameNotice.empty() && gPrompts) gPrompts->ShowWarning(RenameNotice);
  RenameNotice.clear();
}

std::string ForceNameSuffix(const std::string& fileName, const std::string& suffix, const std::string& ext) {
  // The base keeps every dot but the one of its own extension, which is removed once.
  const std::string base = RemoveFileExt(fileName);
  const bool hasSuffix =
      base.size() >= suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0;
  return hasSuffix ? base + ext : base + suffix + ext;
}

std::string PartFileName(const std::string& fileName, int n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", n);
  return RemoveFileExt(fileName) + "-" + digits + ExtractFileExt(fileName);
}

}  // namespace shape
