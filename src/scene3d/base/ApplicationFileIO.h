#pragma once
// The one way the 3D library opens, tests and stores files.
#include <cstdint>
#include <memory>
#include <string>

#include "scene3d/base/Classes.h"

namespace gl3d {

// A new file stream owned by the caller. With fmCreate the file is created (or emptied);
// any other mode needs an existing file, else a common::Exception
// "File not found: "<name>"" is raised. Errors of the file itself propagate unchanged.
std::unique_ptr<TStream> CreateFileStream(const std::string& fileName, uint16_t mode = fmShareDenyNone);
// Whether the file exists (following symbolic links; a folder is not a file).
bool FileStreamExists(const std::string& fileName);
// Makes `data` the file's whole content through the program's one file replacement
// (common/FileReplace.h): a failed save leaves an older file as it was. Raises EFCreateError
// "Cannot create file "<name>". <system text>" on a failure.
void StoreFileContents(const std::string& fileName, const std::string& data);

}  // namespace gl3d
