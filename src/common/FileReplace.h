#pragma once
// Saves that replace a file write a temporary file beside it and rename that over the old one,
// so that a failed save leaves the old file as it was. These routines keep what the replaced name
// stood for: a symbolic link stays a link and the file it names gets the new contents, and the
// new file takes the permissions of the old one. The image I/O component's saves
// (rastova/io/RastovaIO.cpp), the settings store (settings/RegStore.cpp), the shape files
// (shape/ShapeText.cpp) and the 3D library's file saves use them.
#include <functional>
#include <string>

namespace common {

// The file that a save of `fileName` replaces. A symbolic link is followed to the file it names,
// through further links, also when that file does not exist yet (the save creates it there); a
// relative link is read against the folder the link is in. Any other name comes back as it is,
// as does `fileName` when its links run in a loop.
std::string FileToReplace(const std::string& fileName);

// Gives the open new file `fd` the permission bits of `replaced` when that is a regular file;
// nothing otherwise (a new file keeps the mode it was created with). False when the bits could
// not be set.
bool KeepFileMode(int fd, const std::string& replaced);

// Whether `fileName` (links followed) is a regular file that the user has protected from writing:
// the system refuses to open it for writing, or, for the superuser, whom the system lets write
// anything, it has no write permission for anyone. A save must not replace such a file, although
// renaming another file over it would succeed wherever its folder may be written.
bool IsReadOnlyFile(const std::string& fileName);

// The temporary name beside `target` (in its folder, so that renaming it over the target
// replaces the file at once) made of the target's name and `suffix`. A name that would exceed the
// longest name the folder allows keeps only the start of the target's name, cut between
// characters, followed by "~" and a hash of the whole name, so that it fits whatever the target's
// length.
std::string TemporaryNameBeside(const std::string& target, const std::string& suffix);

// Replaces `fileName` through a temporary file beside FileToReplace(fileName), named by
// TemporaryNameBeside with `temporarySuffix`: `write` makes that file (given its name); it then
// takes the permissions of the file it replaces and is renamed over it. A read-only file
// (IsReadOnlyFile) is not replaced: EACCES is returned before `write` is called. When `write`
// raises, the temporary file is removed and the exception passes on; when the rename fails, the
// temporary file is removed and the error number returned. 0 when the file was replaced.
int ReplaceFileThrough(const std::string& fileName, const std::string& temporarySuffix,
                       const std::function<void(const std::string& temporary)>& write);

}  // namespace common
