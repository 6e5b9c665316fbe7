#include "common/FileReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>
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

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A save writes ".rvsave-<process id>-XXXXXXXX.tmp" beside its target. The process id lets a
// later save tell the files of processes that were killed mid-save from those of saves still
// running (a reused id only keeps a leftover a while longer).
constexpr char kSaveFilePrefix[] = ".rvsave-";

// The process id in the name of a save's temporary file; 0 when the name is not one.
pid_t SaveFileOwner(const char* name) {
  const size_t prefix = sizeof kSaveFilePrefix - 1;
  if (std::strncmp(name, kSaveFilePrefix, prefix) != 0) return 0;
  const char* p = name + prefix;
  int64_t pid = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
  if (digits == 0 || *p != '-' || pid <= 0 || pid > INT_MAX) return 0;
  ++p;
  for (int i = 0; i < 8; ++i, ++p)
    if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F'))) return 0;
  return std::strcmp(p, ".tmp") == 0 ? static_cast<pid_t>(pid) : 0;
}

// Removes the temporary files that saves of processes no longer running left in `folder`.
void RemoveAbandonedSaveFiles(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const pid_t owner = SaveFileOwner(e->d_name);
    if (owner == 0 || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

// The next temporary name in `folder`: the process id and eight random hex digits.
std::string SaveFileName(const std::string& folder) {
  // A generator of its own, so that temporary names never disturb the replayable process-wide one.
  static std::mutex lock;
  static std::mt19937 generator{std::random_device{}()};
  uint32_t value;
  {
    std::lock_guard<std::mutex> hold(lock);
    value = std::uniform_int_distribution<uint32_t>(0, 0x7FFFFFFE)(generator);
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", value);
  return folder + "/" + kSaveFilePrefix + std::to_string(::getpid()) + "-" + hex + ".tmp";
}

// Creates a new temporary file in `folder` (its name in `name`): the descriptor, or -1 with errno.
int CreateSaveFile(const std::string& folder, std::string& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = SaveFileName(folder);
    // Read and write: some writers read back what they wrote.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The new file takes the replaced file's owner and group, where the system allows it (the
// superuser's save of another user's file stays that user's), then its permission bits.
void KeepOwnerAndMode(int fd, const struct stat& replaced) {
  if (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid())
    (void)::fchown(fd, replaced.st_uid, replaced.st_gid);
  (void)::fchmod(fd, replaced.st_mode & 07777);
}

// Makes a rename in `folder` durable; the file is in place whether or not this succeeds.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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

int WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, std::min<size_t>(size, size_t{1} << 30));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno ? errno : EIO;
    if (n == 0) return ENOSPC;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int AppendToFile(const std::string& fileName, const void* data, size_t size) {
  const std::string target = FileToReplace(fileName);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (IsReadOnlyFile(target)) return EACCES;
  const int fd =
      ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (error == 0) error = WriteAll(fd, data, size);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

namespace {

thread_local TWriteCapture* tCapture = nullptr;

}  // namespace

TWriteCapture::TWriteCapture(TWanted wanted, TTake take)
    : wanted_(std::move(wanted)), take_(std::move(take)), outer_(tCapture) {
  tCapture = this;
}

TWriteCapture::~TWriteCapture() { tCapture = outer_; }

bool WritesCaptured() { return tCapture != nullptr; }

bool CapturePassesOver(const std::string& fileName) { return tCapture && !tCapture->Wants(fileName); }

TReplaceResult TWriteCapture::Save(const std::string& fileName, const TFileWriter& write) {
  TReplaceResult result;
  if (!Wants(fileName)) {
    result.Replaced = true;
    return result;
  }
  const int fd = ::memfd_create("capture", MFD_CLOEXEC);
  if (fd < 0) {
    result.Error = errno;
    return result;
  }
  struct TClose {
    int fd;
    ~TClose() { ::close(fd); }
  } closing{fd};
  result.Written = true;
  const int error = write(fd);
  if (error != 0) {
    result.Error = error == kWriteFailed ? 0 : error;
    return result;
  }
  // What the writer left in the file, whatever its position: the file a rename would have put in
  // place, seen where it lies.
  struct stat written {};
  if (::fstat(fd, &written) != 0) {
    result.Error = errno;
    return result;
  }
  const size_t size = static_cast<size_t>(written.st_size);
  void* view = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  if (view == MAP_FAILED) {
    result.Error = errno;
    return result;
  }
  struct TUnmap {
    void* view;
    size_t size;
    ~TUnmap() {
      if (view) ::munmap(view, size);
    }
  } unmapping{view, size};
  const std::string_view bytes(static_cast<const char*>(view), view ? size : 0);
  if (take_) take_(fileName, bytes);
  result.Replaced = true;
  return result;
}

TReplaceResult TWriteCapture::Take(const std::string& fileName, std::string_view bytes) {
  TReplaceResult result;
  result.Replaced = true;
  if (!Wants(fileName)) return result;
  result.Written = true;
  if (take_) take_(fileName, bytes);
  return result;
}

TReplaceResult ReplaceFileWithBytes(const std::string& fileName, std::string_view bytes) {
  if (tCapture) return tCapture->Take(fileName, bytes);
  return ReplaceFile(fileName, [bytes](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

TReplaceResult ReplaceFile(const std::string& fileName, const TFileWriter& write) {
  if (tCapture) return tCapture->Save(fileName, write);
  TReplaceResult result;
  auto fail = [&result](int error) {
    result.Error = error;
    return result;
  };
  const std::string target = FileToReplace(fileName);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return fail(errno);
  if (exists && !S_ISREG(old.st_mode)) {
    // A device or a named pipe keeps its node: renaming a file over it would put a regular file
    // in place of, say, a terminal or /dev/null.
    result.NotAFile = S_ISDIR(old.st_mode)    ? TOpenRefusal::Folder
                      : S_ISFIFO(old.st_mode) ? TOpenRefusal::Pipe
                      : S_ISSOCK(old.st_mode) ? TOpenRefusal::Socket
                                              : TOpenRefusal::Device;
    return fail(S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
  }
  if (IsReadOnlyFile(target)) {
    result.ReadOnly = true;
    return fail(EACCES);
  }
  const std::string folder = FolderOf(target);
  RemoveAbandonedSaveFiles(folder);
  std::string temporary;
  int fd = CreateSaveFile(folder, temporary);
  if (fd < 0) return fail(errno);
  auto discard = [&](int error) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return fail(error);
  };
  if (exists && S_ISREG(old.st_mode)) KeepOwnerAndMode(fd, old);
  result.Written = true;
  int error;
  try {
    error = write(fd);
  } catch (...) {
    discard(0);
    throw;
  }
  if (error != 0) return discard(error == kWriteFailed ? 0 : error);
  // The data reach the disk before the name points at them.
  if (::fsync(fd) != 0) return discard(errno);
  const int closing = ::close(fd);
  fd = -1;
  if (closing != 0) return discard(errno);
  if (std::rename(temporary.c_str(), target.c_str()) != 0) return discard(errno);
  SyncFolder(folder);
  result.Replaced = true;
  return result;
}

}  // namespace common
