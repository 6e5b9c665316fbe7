/*
 * Opens regular files for reading in three checks: stat on the name, an open that does not wait,
 * then fstat on the open descriptor, and only then clears O_NONBLOCK. Every refusal is recorded in
 * the returned TInputFile's refusal and error fields rather than thrown. ReadAt reads with pread
 * at explicit offsets, so the descriptor's shared position is never used and a const TInputFile
 * can serve reads, bounded by the size fstat gave.
 */
#include "common/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace common {

namespace {

// The refusal for a file of this kind; None for a regular file.
TOpenRefusal RefusalOfKind(mode_t mode) {
  if (S_ISREG(mode)) return TOpenRefusal::None;
  if (S_ISDIR(mode)) return TOpenRefusal::Folder;
  if (S_ISFIFO(mode)) return TOpenRefusal::Pipe;
  if (S_ISSOCK(mode)) return TOpenRefusal::Socket;
  // Every kind left after regular file, folder, pipe and socket, character and block devices among
  // them, is answered as Device.
  return TOpenRefusal::Device;
}

}  // namespace

TInputFile::~TInputFile() {
  if (fd_ >= 0) ::close(fd_);
}

TInputFile::TInputFile(TInputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      size_(other.size_),
      refusal_(other.refusal_),
      error_(other.error_) {}

TInputFile& TInputFile::operator=(TInputFile&& other) noexcept {
  if (this != &other) {
    // Closes this object's own descriptor before taking the other's; the moved-from object is left
    // with -1 and closes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    size_ = other.size_;
    refusal_ = other.refusal_;
    error_ = other.error_;
  }
  return *this;
}

int64_t TInputFile::ReadAt(int64_t offset, void* buffer, int64_t count) const {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  // The count is cut to what lies between offset and Size(): with size 100, offset 90 and count 50
  // it becomes 10; an offset of 120 or a negative count gives 0, so nothing is read.
  count = std::clamp<int64_t>(size_ - offset, 0, std::max<int64_t>(count, 0));
  int64_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < count) {
    // Each pread asks for at most 1 << 30 bytes, so a large count is read in pieces.
    const ssize_t n = ::pread(fd_, out + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)),
                              static_cast<off_t>(offset + done));
    // A read interrupted by a signal is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;  // the file was cut since it was opened
    done += n;
  }
  return done;
}

TInputFile OpenInputFile(const std::string& fileName) {
  TInputFile file;
  file.name_ = fileName;
  // Moves the file out as the answer; `file` is not used after a refusal.
  auto refuse = [&file](TOpenRefusal refusal, int error) {
    file.refusal_ = refusal;
    file.error_ = error;
    return std::move(file);
  };
  // Nothing but a regular file is opened: opening a device may itself act on it.
  struct stat info {};
  if (::stat(fileName.c_str(), &info) != 0) return refuse(TOpenRefusal::System, errno);
  if (const TOpenRefusal kind = RefusalOfKind(info.st_mode); kind != TOpenRefusal::None)
    return refuse(kind, kind == TOpenRefusal::Folder ? EISDIR : 0);
  // Without waiting: the name may have been given to a named pipe since it was looked at.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return refuse(TOpenRefusal::System, errno);
  file.fd_ = fd;
  if (::fstat(fd, &info) != 0) {
    // errno is saved before close, which may change it.
    const int error = errno;
    ::close(std::exchange(file.fd_, -1));
    return refuse(TOpenRefusal::System, error);
  }
  if (const TOpenRefusal kind = RefusalOfKind(info.st_mode); kind != TOpenRefusal::None) {
    ::close(std::exchange(file.fd_, -1));
    return refuse(kind, kind == TOpenRefusal::Folder ? EISDIR : 0);
  }
  // A regular file: its reads may wait for the disk as any file's do.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(std::exchange(file.fd_, -1));
    return refuse(TOpenRefusal::System, error);
  }
  // The size is taken from the open descriptor; anything the file grows by later is never read.
  file.size_ = static_cast<int64_t>(info.st_size);
  file.refusal_ = TOpenRefusal::None;
  file.error_ = 0;
  return file;
}

TOpenRefusal RefusalOfFile(const std::string& fileName) {
  struct stat info {};
  // A name that cannot be looked at answers None, as if nothing were in the way; opening it then
  // reports the system's error.
  if (::stat(fileName.c_str(), &info) != 0) return TOpenRefusal::None;
  return RefusalOfKind(info.st_mode);
}

std::string RefusalSentence(TOpenRefusal refusal) {
  switch (refusal) {
    case TOpenRefusal::None:
    case TOpenRefusal::System:
      return std::string();
    case TOpenRefusal::Folder:
      return "It is a folder, not a file.";
    case TOpenRefusal::Pipe:
      return "It is a named pipe, not a file.";
    case TOpenRefusal::Device:
      return "It is a device, not a file.";
    case TOpenRefusal::Socket:
      return "It is a socket, not a file.";
  }
  return std::string();
}

}  // namespace common
