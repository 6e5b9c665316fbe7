/*
 * Text helpers for shape files: XML escaping, storing and loading whole text files, and the
 * sentences that explain a failed open or save. StoreTextFile replaces a file's bytes, records the
 * save, then throws EFCreateError if the bytes were not replaced. LoadTextFile enforces a size
 * limit and can let the caller vet the first bytes before the rest is read. OpenFileToRead and the
 * sentence functions turn a refused open or write into readable text. The last helpers build a
 * path relative to a folder and a local time stamp.
 */
#include "shape/ShapeText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "common/FileReplace.h"
#include "rastova/core/RVStream.h"
#include "shape/OutputNames.h"

namespace shape {

// Each of the five XML special characters becomes its named entity, and every other byte is copied
// unchanged, so multibyte UTF-8 passes through as is; "a<b" appends "a&lt;b".
void AppendXmlEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
}

std::string XmlEscaped(std::string_view text) {
  std::string out;
  AppendXmlEscaped(out, text);
  return out;
}

void StoreTextFile(const std::string& fileName, std::string_view text, const std::string& planned) {
  const common::TReplaceResult result = common::ReplaceFileWithBytes(fileName, text);
  // The save is noted before the failure check, so a failed write is recorded too, under `planned`
  // when one is given, else under fileName.
  NoteSavedFile(SavedFile(planned.empty() ? fileName : planned, fileName, result));
  if (!result.Replaced)
    throw rv::EFCreateError("Cannot create file \"" + fileName + "\". " +
                            (result.NotAFile != common::TOpenRefusal::None
                                 ? common::RefusalSentence(result.NotAFile)
                                 : std::string(std::strerror(result.Error > 0 ? result.Error : EIO))));
}

std::string LoadTextFile(const common::TInputFile& file, int64_t maxBytes,
                         const std::function<bool(std::string_view)>& firstBytesFit) {
  // The size is checked before anything is allocated or read. EFileRefused(true) marks a file that
  // is too large, and EFileRefused(false) marks a refusal by firstBytesFit.
  if (file.Size() > maxBytes) throw EFileRefused(true);
  std::string text(static_cast<size_t>(file.Size()), '\0');
  // Reads bytes [from, to) into the same offsets of `text` and returns where the read stopped. A
  // short read returns less than `to`, and the text is then cut there.
  auto readPart = [&](size_t from, size_t to) {
    const int64_t n =
        file.ReadAt(static_cast<int64_t>(from), text.data() + from, static_cast<int64_t>(to - from));
    // An errno of 0 falls back to EIO, so the message never ends in "Success".
    if (n < 0)
      throw rv::EFOpenError("Cannot read file \"" + file.Name() + "\". " +
                            std::strerror(errno ? errno : EIO));
    return from + static_cast<size_t>(n);
  };
  // The first bytes are asked about before the rest is read. A file cut since it was opened ends
  // where it ends now.
  size_t had = 0;
  if (firstBytesFit) {
    const size_t first = std::min(text.size(), kFirstBytes);
    had = readPart(0, first);
    if (!firstBytesFit(std::string_view(text.data(), had))) throw EFileRefused(false);
    // A first read shorter than asked means the file now ends there, so the rest is not read.
    if (had < first) {
      text.resize(had);
      return text;
    }
  }
  // Without firstBytesFit, `had` stays 0 and the whole file is read in one call.
  text.resize(readPart(had, text.size()));
  return text;
}

std::string LoadTextFile(const std::string& fileName, int64_t maxBytes,
                         const std::function<bool(std::string_view)>& firstBytesFit) {
  return LoadTextFile(OpenFileToRead(fileName), maxBytes, firstBytesFit);
}

common::TInputFile OpenFileToRead(const std::string& fileName) {
  common::TInputFile file = common::OpenInputFile(fileName);
  if (file.IsOpen()) return file;
  const std::string sentence = OpenFailureSentence(file);
  // When no sentence applies (a system error OpenErrorSentence does not name), the message uses
  // strerror of the file's error.
  throw rv::EFOpenError("Cannot open file \"" + fileName + "\". " +
                        (sentence.empty() ? std::string(std::strerror(file.Error())) : sentence));
}

std::string OpenErrorSentence(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "You have no permission to read it.";
    case ENOENT:
    case ENOTDIR:
      return "It does not exist.";
    case EISDIR:
      return common::RefusalSentence(common::TOpenRefusal::Folder);
    case ELOOP:
      return kLinksInALoop;
    default:
      return std::string();
  }
}

std::string OpenFailureSentence(const common::TInputFile& file) {
  switch (file.Refusal()) {
    case common::TOpenRefusal::None:
      return std::string();
    case common::TOpenRefusal::System:
      return OpenErrorSentence(file.Error());
    case common::TOpenRefusal::Folder:
    case common::TOpenRefusal::Pipe:
    case common::TOpenRefusal::Device:
    case common::TOpenRefusal::Socket:
      return common::RefusalSentence(file.Refusal());
  }
  // This return covers a refusal value outside the listed cases.
  return std::string();
}

bool IsMissingFile(const common::TInputFile& file) {
  return file.Refusal() == common::TOpenRefusal::System &&
         (file.Error() == ENOENT || file.Error() == ENOTDIR);
}

std::string SaveFailureSentence(const TSavedFile& file) {
  // Checks go in order: a written file gives no text, then read-only, then a target that is not a
  // file, then the error code.
  if (file.Written) return std::string();
  if (file.ReadOnly) return "It is read-only.";
  if (file.NotAFile != common::TOpenRefusal::None) return common::RefusalSentence(file.NotAFile);
  return SaveErrorSentence(file.Error);
}

std::string SaveErrorSentence(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "You have no permission to write in its folder.";
    case ENOENT:
    case ENOTDIR:
      return "Its folder does not exist.";
    case EISDIR:
      return OpenErrorSentence(EISDIR);
    case ENOSPC:
    case EDQUOT:
      return "The disk is full.";
    case EFBIG:
      return "It would be larger than the system allows a file to be.";
    case ENAMETOOLONG:
      return "Its name is too long for its folder.";
    case EROFS:
      return "The disk is read-only.";
    case ELOOP:
      return kLinksInALoop;
    default:
      return std::string();
  }
}

std::string ExtractFilePath(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string RelativePathFrom(const std::string& folder, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path from = fs::absolute(fs::path(folder.empty() ? "." : folder), ec).lexically_normal();
  if (!from.has_filename()) from = from.parent_path();  // "dir/" names the folder "dir"
  const fs::path to = fs::absolute(fs::path(target), ec).lexically_normal();
  // The result is the path from the folder to the target's folder, with the file name appended.
  // For folder "/a/b" and target "/a/c/x.txt" this gives "../c/x.txt", and for a target in the
  // folder itself just "x.txt".
  fs::path relative = to.parent_path().lexically_relative(from);
  if (relative.empty()) relative = to.parent_path();  // no relative way (cannot happen on one root)
  if (relative == ".") return to.filename().string();
  return (relative / to.filename()).generic_string();
}

std::string LocalTimeStamp() {
  // While writes are captured, the fixed kCapturedTimeStamp is returned instead of reading the
  // clock.
  if (common::WritesCaptured()) return kCapturedTimeStamp;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  // The local time has no zone and takes 19 characters plus the terminator, which fits in the
  // 32-byte buffer.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

}  // namespace shape
