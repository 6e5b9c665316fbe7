#pragma once
// The text side of the shape's files (OBJ, MTL, the XML object file, COLLADA): lines split at any
// line break, XML escapes, and whole files stored and loaded. Their numbers go through
// FileFormatSettings.
//
// Every text file the shape writes ends each line, the last one included, with CR LF, and is
// stored through the one file replacement: a failed write leaves an older file of that name as
// it was. Every file is read through the one way in (common/InputFile.h), within its format's
// bound.
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/InputFile.h"

namespace shape {

struct TSavedFile;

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

// Stores `text` as the whole file through the one file replacement (common/FileReplace.h): an
// older file of that name is left as it was when the write fails. Notes what became of the file
// (NoteSavedFile) as `planned` (`fileName` when empty), the name the save meant before any
// renaming. Throws rv::EFCreateError when the file cannot be stored.
void StoreTextFile(const std::string& fileName, std::string_view text, const std::string& planned = {});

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
// The whole of the open file, for a reader that knows how large a file of its format can be: a
// file of more than `maxBytes` is refused by its size before anything is read. `firstBytesFit`,
// when given, is asked about the first kFirstBytes bytes (all of a shorter file) before the rest
// is read, and false refuses the file. Throws EFileRefused, or rv::EFOpenError when the system
// reports an error while reading.
std::string LoadTextFile(const common::TInputFile& file, int64_t maxBytes,
                         const std::function<bool(std::string_view)>& firstBytesFit = {});
// The same for a file named, opened by OpenFileToRead.
std::string LoadTextFile(const std::string& fileName, int64_t maxBytes,
                         const std::function<bool(std::string_view)>& firstBytesFit = {});
// The file opened through common::OpenInputFile; rv::EFOpenError, with the sentence of
// OpenFailureSentence, when it cannot be.
common::TInputFile OpenFileToRead(const std::string& fileName);

// Why the file could not be opened for reading, as a sentence of its own for the box that names
// it: it is a folder, a named pipe, a device or a socket and not a file, the user may not read it,
// or it does not exist (OpenErrorSentence); empty when it is open, or when the system's error has
// no sentence.
std::string OpenFailureSentence(const common::TInputFile& file);
// The sentence for the error number of a failed open: EACCES and EPERM (no permission), ENOENT and
// ENOTDIR (no such file), EISDIR (a folder), ELOOP (kLinksInALoop); empty for any other.
std::string OpenErrorSentence(int error);
// A name whose symbolic links lead back to themselves, for reads and saves alike.
inline constexpr char kLinksInALoop[] = "Its symbolic links run in a loop.";
// Whether the file was refused only because there is none by that name: a file another file names
// may be missing without any fault of the file that names it.
bool IsMissingFile(const common::TInputFile& file);

// Why a save did not write one of its files, as a sentence of its own for the box that names the
// file, from what the save's writer found: the file is read-only, or the sentence of its error
// (SaveErrorSentence); empty when the writer had no error to tell.
std::string SaveFailureSentence(const TSavedFile& file);
// The sentence for the error number of a failed write: no permission (EACCES, EPERM), no such
// folder (ENOENT, ENOTDIR), a folder (EISDIR), a full disk (ENOSPC, EDQUOT), a file larger than
// the system allows (EFBIG), a name too long (ENAMETOOLONG), a read-only disk (EROFS), links in a
// loop (ELOOP); empty for any other.
std::string SaveErrorSentence(int error);

// The folder part of a file name ("" for a bare name).
std::string ExtractFilePath(const std::string& fileName);
// The path of `target` as seen from `folder`: folder names joined by "/", ".." to go up; the bare
// file name when both lie in one folder.
std::string RelativePathFrom(const std::string& folder, const std::string& target);

// The local date and time as "yyyy-mm-ddThh:nn:ss". A save into memory (common::TWriteCapture)
// stands for no moment: it gets kCapturedTimeStamp, so that two captures of one shape are alike.
std::string LocalTimeStamp();
inline constexpr char kCapturedTimeStamp[] = "2000-01-01T00:00:00";

}  // namespace shape
