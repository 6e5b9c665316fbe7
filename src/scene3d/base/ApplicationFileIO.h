#pragma once
// The one way the 3D library opens, tests and stores files: it reads through the program's one
// open routine (common/InputFile.h), so a named pipe or a device is refused at once, and it
// saves through the program's one file replacement (common/FileReplace.h), so a failed save
// leaves the older file as it was.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "scene3d/base/Classes.h"

namespace gl3d {

// A new stream that reads the file, owned by the caller. The mode's sharing is advisory here; the
// file is only read (a save goes through SaveFileStream). A missing file raises a
// common::Exception "File not found: "<name>""; a file that cannot be opened, or is no regular
// file, raises EFOpenError "Cannot open file "<name>". <reason>".
std::unique_ptr<TStream> CreateFileStream(const std::string& fileName, uint16_t mode = fmShareDenyNone);
// Whether the file exists (following symbolic links; a folder is not a file).
bool FileStreamExists(const std::string& fileName);
// Makes `data` the file's whole content through the program's one file replacement
// (common/FileReplace.h): a failed save leaves an older file as it was. Raises EFCreateError
// "Cannot create file "<name>". <reason>" on a failure.
void StoreFileContents(const std::string& fileName, const std::string& data);
// The same for what `write` writes into the stream it is given (a stream of the file to be, whose
// class name is "TFileStream"): nothing reaches the file when `write` raises, and the exception
// passes on.
void SaveFileStream(const std::string& fileName, const std::function<void(TStream&)>& write);

}  // namespace gl3d
