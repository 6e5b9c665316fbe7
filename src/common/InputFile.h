#pragma once
// The one way the program opens a file that the user names (a load from a dialog, the command
// line or a drop) or that another file names (the material an OBJ file names, the texture a
// material names). What is not a regular file (a folder, a named pipe, a device, a socket) is
// refused at once: it is never opened for reading in a way that waits, so a named pipe without a
// writer cannot hold the program, and a device that never ends cannot be read. The readers then
// take the open file from here, instead of opening its name again, so what they read is the file
// that was checked; and they read at most the size it had when it was opened, each within the
// bound its format sets (ReadAt never reads past Size()). The replacing of files by saves is in
// FileReplace.h.
#include <cerrno>
#include <cstdint>
#include <string>

namespace common {

// Why a file was not opened.
enum class TOpenRefusal : uint8_t {
  None,    // it is open
  System,  // the system refused to open it; Error() gives its error number (ENOENT, EACCES, ...)
  Folder,  // it is a folder
  Pipe,    // it is a named pipe
  Device,  // it is a character or block device
  Socket,  // it is a socket
};

// A regular file open for reading, or why a file could not be opened as one. It closes its file.
class TInputFile {
 public:
  TInputFile() = default;
  ~TInputFile();
  TInputFile(TInputFile&& other) noexcept;
  TInputFile& operator=(TInputFile&& other) noexcept;
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // The name it was opened by, as given.
  const std::string& Name() const { return name_; }
  // Its size in bytes when it was opened: what it holds for its readers.
  int64_t Size() const { return size_; }
  TOpenRefusal Refusal() const { return refusal_; }
  // The system's error number of a refused open (TOpenRefusal::System); EISDIR for a folder.
  int Error() const { return error_; }
  // Reads up to `count` bytes from `offset` on, never past Size(): how many were read (0 at the
  // end), or -1 when the system reports an error (errno then tells it).
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count) const;

 private:
  friend TInputFile OpenInputFile(const std::string& fileName);
  int fd_ = -1;
  std::string name_;
  int64_t size_ = 0;
  TOpenRefusal refusal_ = TOpenRefusal::System;
  int error_ = EBADF;
};

// Opens `fileName` for reading when it is a regular file (links followed). Its kind is looked at
// first, so that nothing else is opened at all; the open itself does not wait (a file that became
// a named pipe meanwhile opens at once), and the open file's own kind is looked at again before it
// is used, so that nothing but the regular file that was looked at is read.
TInputFile OpenInputFile(const std::string& fileName);

// What kind of file `fileName` (links followed) is, as a refusal: None for a regular file and for
// a name that cannot be looked at (missing, ...); Folder, Pipe, Device or Socket otherwise. Nothing
// is opened.
TOpenRefusal RefusalOfFile(const std::string& fileName);

// The sentence that tells a user why a file of that kind was refused ("It is a device, not a
// file."); empty for None and System, whose reason is the system's error.
std::string RefusalSentence(TOpenRefusal refusal);

}  // namespace common
