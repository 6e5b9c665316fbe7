#pragma once
// The text side of the shape's files (OBJ, MTL, the XML object file, COLLADA): lines split at any
// line break, XML escapes, and whole files stored and loaded. Their numbers go through
// FileFormatSettings.
//
// Every text file the shape writes ends each line, the last one included, with CR LF, and is
// stored under a temporary name in the target folder that is renamed over the target once it is
// complete: a failed write leaves an older file of that name as it was.
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace shape {

inline constexpr char kLineEnd[] = "\r\n";

// Calls fn(line) for every line of `text`; lines end at CR LF, LF or CR. A last line without a
// line break counts; an empty text has no line.
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = lf ? lf : end;
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
    if (cr) stop = cr;
    fn(std::string_view(p, static_cast<size_t>(stop - p)));
    p = stop + 1;
    if (cr && p < end && *p == '\n') ++p;
  }
}

// `text` with & < > " and ' replaced by their XML entities.
void AppendXmlEscaped(std::string& out, std::string_view text);
std::string XmlEscaped(std::string_view text);

// Stores `text` as the whole file: written to a temporary name in the same folder and renamed over
// `fileName`. Throws rv::EFCreateError when the file cannot be created or written; an older file
// of that name is then left as it was.
void StoreTextFile(const std::string& fileName, std::string_view text);
// The whole file. Throws rv::EFOpenError when it cannot be opened or read.
std::string LoadTextFile(const std::string& fileName);

// A file a reader turned away before reading it whole: larger than any file of its format can be
// (TooLarge), or its first bytes are not the format's.
class EFileRefused : public std::runtime_error {
 public:
  explicit EFileRefused(bool tooLarge)
      : std::runtime_error(tooLarge ? "file too large" : "not the format"), TooLarge(tooLarge) {}
  bool TooLarge;
};
// The sentence for a file refused as too large.
inline constexpr char kFileTooLarge[] = "The file is too large.";
// How many of its first bytes a reader is shown to tell its format.
inline constexpr size_t kFirstBytes = 4096;
// The whole file, as LoadTextFile gives it, for a reader that knows how large a file of its format
// can be: a file of more than `maxBytes` is refused by its size before anything is read, and one
// that grows past them (or a pipe that gives more) once they are read. `firstBytesFit`, when
// given, is asked about the first kFirstBytes bytes (all of a shorter file) before the rest is
// read, and false refuses the file. Throws EFileRefused, or rv::EFOpenError as LoadTextFile.
std::string LoadTextFile(const std::string& fileName, int64_t maxBytes,
                         const std::function<bool(std::string_view)>& firstBytesFit = {});
// Whether the file is known to hold more than `maxBytes`, by its size (false when that cannot be
// told, as for a pipe).
bool FileLargerThan(const std::string& fileName, int64_t maxBytes);

// Why the file cannot be opened for reading, as a sentence of its own for the box that names
// it: it is a folder, the user may not read it, or it does not exist; empty when it opens, or when
// the system's error has no sentence (OpenErrorSentence). The file is opened without waiting, so
// that a named pipe does not hold the program.
std::string FileOpenFailure(const std::string& fileName);
// The sentence for the error number of a failed open: EACCES and EPERM (no permission), ENOENT and
// ENOTDIR (no such file), EISDIR (a folder); empty for any other.
std::string OpenErrorSentence(int error);

// Why `fileName` could not be written, as a sentence of its own for the box that names it, in
// the words of FileOpenFailure: a folder is in the way, the file is read-only (IsReadOnlyFile),
// and then the sentence of `error`, the system's error of the failed write, when it has one
// (SaveErrorSentence). Without one (0, or a writer that did not tell) the file's place is looked
// at: a folder that does not exist, a name too long for its folder, a folder the user may not
// write in, a disk with no room left. Empty when none of these is seen.
std::string FileSaveFailure(const std::string& fileName, int error = 0);
// The sentence for the error number of a failed write: no permission (EACCES, EPERM), no such
// folder (ENOENT, ENOTDIR), a folder (EISDIR), a full disk (ENOSPC, EDQUOT), a name too long
// (ENAMETOOLONG), a read-only disk (EROFS); empty for any other.
std::string SaveErrorSentence(int error);

// The folder part of a file name ("" for a bare name).
std::string ExtractFilePath(const std::string& fileName);
// The path of `target` as seen from `folder`: folder names joined by "/", ".." to go up; the bare
// file name when both lie in one folder.
std::string RelativePathFrom(const std::string& folder, const std::string& target);

// The local date and time as "yyyy-mm-ddThh:nn:ss".
std::string LocalTimeStamp();

}  // namespace shape
