#include "shape/ShapeText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

void StoreTextFile(const std::string& fileName, std::string_view text) {
  auto fail = [&](int error) {
    NoteSavedFile(fileName, false, error);
    throw rv::EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(error));
  };
  const int error = common::ReplaceFileThrough(fileName, ".tmp~", [&](const std::string& temp) {
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) fail(errno);
    const size_t written = text.empty() ? 0 : std::fwrite(text.data(), 1, text.size(), f);
    const int writeError = written == text.size() ? 0 : (errno ? errno : EIO);
    const bool closed = std::fclose(f) == 0;
    if (writeError) fail(writeError);
    if (!closed) fail(errno ? errno : EIO);
  });
  if (error) fail(error);
  NoteSavedFile(fileName, true);
}

std::string LoadTextFile(const std::string& fileName) {
  auto fail = [&](int error) -> std::string {
    throw rv::EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(error));
  };
  FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) return fail(errno);
  std::string text;
  // Read at the size the file has now in one go, then whatever follows (a file that grows).
  std::error_code ec;
  const auto size = std::filesystem::file_size(fileName, ec);
  if (!ec && size > 0) {
    text.resize(static_cast<size_t>(size));
    text.resize(std::fread(text.data(), 1, text.size(), f));
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  const int error = errno;
  std::fclose(f);
  if (failed) return fail(error ? error : EIO);
  return text;
}

std::string LoadTextFile(const std::string& fileName, int64_t maxBytes,
                         const std::function<bool(std::string_view)>& firstBytesFit) {
  auto fail = [&](int error) -> std::string {
    throw rv::EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(error));
  };
  FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) return fail(errno);
  struct TClose {
    FILE* f;
    ~TClose() { std::fclose(f); }
  } closer{f};
  struct stat info {};
  const bool sized = ::fstat(::fileno(f), &info) == 0 && S_ISREG(info.st_mode);
  if (sized && info.st_size > maxBytes) throw EFileRefused(true);
  std::string text;
  // At the size the file has now (within the bound), then whatever follows (a file that grows,
  // a pipe) in steps, so that what is read never passes the bound by more than a step.
  const size_t step = 65536;
  text.reserve(static_cast<size_t>(sized ? std::min<int64_t>(info.st_size, maxBytes) : 0) + step);
  bool asked = !firstBytesFit;
  for (;;) {
    const size_t had = text.size();
    // What the file holds now in one go, once its first bytes are seen.
    const size_t rest =
        sized && static_cast<int64_t>(had) < info.st_size ? static_cast<size_t>(info.st_size) - had : 0;
    const size_t want = !asked ? kFirstBytes - had : std::max(rest, step);
    text.resize(had + want);
    const size_t n = std::fread(text.data() + had, 1, want, f);
    text.resize(had + n);
    if (static_cast<int64_t>(text.size()) > maxBytes) throw EFileRefused(true);
    const bool ended = n < want;
    if (!asked && (ended || text.size() >= kFirstBytes)) {
      asked = true;
      if (!firstBytesFit(text)) throw EFileRefused(false);
    }
    if (ended) break;
  }
  if (std::ferror(f)) return fail(errno ? errno : EIO);
  return text;
}

bool FileLargerThan(const std::string& fileName, int64_t maxBytes) {
  struct stat info {};
  return ::stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > maxBytes;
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
      return "It is a folder, not a file.";
    default:
      return std::string();
  }
}

std::string FileOpenFailure(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return OpenErrorSentence(errno);
  struct stat info {};
  const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  ::close(fd);
  return folder ? OpenErrorSentence(EISDIR) : std::string();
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
    case ENAMETOOLONG:
      return "Its name is too long for its folder.";
    case EROFS:
      return "The disk is read-only.";
    default:
      return std::string();
  }
}

std::string FileSaveFailure(const std::string& fileName, int error) {
  const std::string target = common::FileToReplace(fileName);
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return SaveErrorSentence(EISDIR);
  if (common::IsReadOnlyFile(target)) return "It is read-only.";
  if (std::string sentence = SaveErrorSentence(error); !sentence.empty()) return sentence;
  const std::string path = ExtractFilePath(target);
  const std::string folder = path.empty() ? std::string(".") : path;
  if (::stat(folder.c_str(), &info) != 0) return SaveErrorSentence(errno);
  if (!S_ISDIR(info.st_mode)) return SaveErrorSentence(ENOTDIR);
  const long nameLimit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (ExtractFileName(target).size() > static_cast<size_t>(nameLimit > 0 ? nameLimit : 255))
    return SaveErrorSentence(ENAMETOOLONG);
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return SaveErrorSentence(errno);
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) == 0 && (::geteuid() == 0 ? disk.f_bfree : disk.f_bavail) == 0)
    return SaveErrorSentence(ENOSPC);
  return std::string();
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
  fs::path relative = to.parent_path().lexically_relative(from);
  if (relative.empty()) relative = to.parent_path();  // no relative way (cannot happen on one root)
  if (relative == ".") return to.filename().string();
  return (relative / to.filename()).generic_string();
}

std::string LocalTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

}  // namespace shape
