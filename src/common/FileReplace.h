#pragma once
// The one way every save of the program and of its libraries replaces a file (the shape files,
// the pictures, the image library's saves, the settings store, the 3D library's files): the new
// content is written into a new temporary file beside the file it replaces, made to reach the
// disk, and renamed over the old one, so that a failed save leaves the old file as it was and a
// crash leaves the old file or the new one, never a part of one. What the replaced name stood for
// is kept: a symbolic link stays a link and the file it names gets the new content, the new file
// takes the old one's permissions (and its owner and group, where the system lets them be
// given), and a file its user protected from writing is not replaced, by anyone. Every failure
// is told by the system's error number of the step that failed, so that a caller can say why.
// The opening of files for reading is in InputFile.h.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/InputFile.h"

namespace common {

// The file that a save of `fileName` replaces. A symbolic link is followed to the file it names,
// through further links, also when that file does not exist yet (the save creates it there); a
// relative link is read against the folder the link is in. Any other name comes back as it is,
// as does `fileName` when its links run in a loop.
std::string FileToReplace(const std::string& fileName);

// Whether `fileName` (links followed) is a regular file that the user has protected from writing:
// the system refuses to open it for writing, or, for the superuser, whom the system lets write
// anything, it has no write permission for anyone. A save must not replace such a file, although
// renaming another file over it would succeed wherever its folder may be written.
bool IsReadOnlyFile(const std::string& fileName);

// What a writer returns for a failure that has no error number of the system (the data could not
// be made); otherwise it returns 0, or the error number of the write that failed.
inline constexpr int kWriteFailed = -1;
// Writes the whole new content into `fd`, a new empty file open for reading and writing, which
// the writer must not close.
using TFileWriter = std::function<int(int fd)>;

// What became of a save of one file.
struct TReplaceResult {
  bool Replaced = false;
  // Why not: the system's error number of the step that failed (EISDIR for a folder in the way,
  // EINVAL for another file that is no regular file, EACCES for a read-only file), or 0 when the
  // writer failed without one.
  int Error = 0;
  // The file was kept because its user protected it from writing (IsReadOnlyFile).
  bool ReadOnly = false;
  // The file was kept because it is no regular file (Folder, Pipe, Device, Socket; RefusalSentence
  // tells it), else None.
  TOpenRefusal NotAFile = TOpenRefusal::None;
  // Whether the writer was called (the failure came while or after the content was written).
  bool Written = false;
};

// Replaces `fileName` (FileToReplace) with what `write` writes. Before anything is written, a
// folder in the way (EISDIR), a named pipe, a device or a socket in the way (EINVAL: a save never
// puts a regular file in place of one; NotAFile tells which), a read-only file (EACCES,
// ReadOnly), a name the system refuses (ENAMETOOLONG, ELOOP for links that run in a loop, ...)
// and a temporary file that cannot be created in the folder (EACCES, ENOENT, EROFS, ENOSPC, ...)
// end the save. The temporary file, ".rvsave-<process id>-<8 hex digits>.tmp" in the target's
// folder (a name of fixed length, whatever the target's), is then written, its data and the
// rename made durable (fsync of the file, then of the folder), and renamed over the target. On
// any failure it is removed; when `write` raises, the exception passes on after that. Temporary
// files that saves of processes no longer running left in the folder are removed first. While a
// TWriteCapture lives on the thread, the capture takes the save instead.
TReplaceResult ReplaceFile(const std::string& fileName, const TFileWriter& write);
// ReplaceFile with `bytes` as the whole content. A capture takes them without first writing them
// into a file in memory and reading them back (the shape's digest makes tens of megabytes of
// text at a time).
TReplaceResult ReplaceFileWithBytes(const std::string& fileName, std::string_view bytes);

// A save into memory. While one lives on a thread, ReplaceFile on that thread touches no file (no
// folder is looked at, no temporary file made, nothing renamed): its writer writes into an
// anonymous file in memory, and `take` gets the name the save was given and the bytes written,
// in the order the saves come. A file that `wanted` refuses is passed over: its writer is not
// called and the save reports success. So a caller learns what a save would write, byte for byte,
// without writing it (the editor tells by it whether the shape still is what its last save
// wrote). A writer that fails fails the save as it would on disk. Captures nest: the one made last
// takes the saves until it goes.
class TWriteCapture {
 public:
  using TWanted = std::function<bool(const std::string& fileName)>;
  using TTake = std::function<void(const std::string& fileName, std::string_view bytes)>;
  TWriteCapture(TWanted wanted, TTake take);
  ~TWriteCapture();
  TWriteCapture(const TWriteCapture&) = delete;
  TWriteCapture& operator=(const TWriteCapture&) = delete;
  // ReplaceFile while this capture takes the thread's saves.
  TReplaceResult Save(const std::string& fileName, const TFileWriter& write);
  // The same for a content already made (ReplaceFileWithBytes): the bytes are taken as they are.
  TReplaceResult Take(const std::string& fileName, std::string_view bytes);
  bool Wants(const std::string& fileName) const { return !wanted_ || wanted_(fileName); }

 private:
  TWanted wanted_;
  TTake take_;
  TWriteCapture* outer_;
};
// Whether a capture takes this thread's saves. What a writer puts in of the moment it writes (a
// time stamp) is then fixed, so that two captures of one content are alike.
bool WritesCaptured();
// Whether a capture takes this thread's saves and passes the file over: a writer may then leave
// out the work of making its content.
bool CapturePassesOver(const std::string& fileName);

// Adds `size` bytes at the end of `fileName` (links followed; created when missing): the one
// writing by name that does not replace its file, for the libraries' logs, which grow a line at a
// time. What a save would refuse is refused here too, before anything is opened: a folder
// (EISDIR), a named pipe, a device or a socket (EINVAL), a read-only file (EACCES); the open never
// waits, and a file that is no regular file once open is not written. 0, or the system's error
// number of the step that failed.
int AppendToFile(const std::string& fileName, const void* data, size_t size);

// Writes `size` bytes to `fd` whole: 0, or the system's error number of the write that failed
// (ENOSPC for one that moved nothing without telling why).
int WriteAll(int fd, const void* data, size_t size);

}  // namespace common
