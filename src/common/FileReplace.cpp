#include "common/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace common {

namespace {

// As many links as the system itself follows before it reports a loop.
constexpr int kMaxLinks = 40;

// The target of the link `path`, or false when it is not a link that can be read.
bool ReadLink(const std::string& path, std::string& target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      target.assign(buffer.data(), static_cast<size_t>(n));
      return !target.empty();
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The permission bits of `path` when it is a regular file.
bool RegularFileMode(const std::string& path, mode_t& mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  mode = st.st_mode & 07777;
  return true;
}

// The longest file name the folder of `path` allows, in bytes.
size_t NameLimitBeside(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : 255;
}

}  // namespace

bool IsReadOnlyFile(const std::string& fileName) {
  const std::string target = FileToReplace(fileName);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // As the program itself would open it: with its effective user and rights.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return errno == EACCES || errno == EPERM || errno == EROFS;
  return ::geteuid() == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::string TemporaryNameBeside(const std::string& target, const std::string& suffix) {
  const size_t slash = target.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string name = target.substr(start);
  const size_t limit = NameLimitBeside(target);
  if (name.size() + suffix.size() <= limit) return target + suffix;
  // FNV-1a over the whole name: two long names with one start get two temporary names.
  uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char mark[16];
  std::snprintf(mark, sizeof mark, "~%08x", hash);
  const size_t room = limit > suffix.size() + 9 ? limit - suffix.size() - 9 : 0;
  size_t keep = std::min(room, name.size());
  // Not inside a UTF-8 sequence: its continuation bytes are 10xxxxxx.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return target.substr(0, start) + name.substr(0, keep) + mark + suffix;
}

std::string FileToReplace(const std::string& fileName) {
  std::string path = fileName;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target;
    if (!ReadLink(path, target)) return path;
    if (target[0] != '/') {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  return fileName;
}

bool KeepFileMode(int fd, const std::string& replaced) {
  mode_t mode = 0;
  if (!RegularFileMode(replaced, mode)) return true;
  return ::fchmod(fd, mode) == 0;
}

int ReplaceFileThrough(const std::string& fileName, const std::string& temporarySuffix,
                       const std::function<void(const std::string& temporary)>& write) {
  const std::string target = FileToReplace(fileName);
  if (IsReadOnlyFile(target)) return EACCES;
  const std::string temporary = TemporaryNameBeside(target, temporarySuffix);
  try {
    write(temporary);
  } catch (...) {
    std::remove(temporary.c_str());
    throw;
  }
  mode_t mode = 0;
  if (RegularFileMode(target, mode)) ::chmod(temporary.c_str(), mode);
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    std::remove(temporary.c_str());
    return error;
  }
  return 0;
}

}  // namespace common
